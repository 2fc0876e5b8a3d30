#pragma once

#include <QPointer>
#include <QWidget>

// The focus record that decides when a window's activation event fires. One per program, made
// by the application object; GUI thread only.
//
// The record holds the program's window that last took the focus (none at start). Focus moving
// into a control of another recorded-kind window deactivates the recorded one, records the new
// one and then activates it (the application object does that, under its guard). The program's
// own modal boxes record themselves for their lifetime (TModalScope) and restore the record on
// closing, so the window below sees neither event. Windows marked unrecorded (file dialogs,
// error boxes) and every window they open, popups, focus leaving the program, minimising and
// restoring leave the record alone. Destroying the recorded window clears it.
class TFocusRecord {
public:
    TFocusRecord();
    ~TFocusRecord();
    TFocusRecord(const TFocusRecord&) = delete;
    TFocusRecord& operator=(const TFocusRecord&) = delete;

    // The program's record; nullptr while there is no application object.
    static TFocusRecord* Instance();

    QWidget* Window() const { return FRecord; }
    // Whether focus moving into Window records it: another window, of a recorded kind.
    bool Takes(const QWidget* Window) const;
    void Record(QWidget* Window) { FRecord = Window; }

    // File dialogs and error boxes: focus moving into them, or into a window whose parent
    // chain holds one, changes nothing.
    static void MarkUnrecorded(QWidget* Window);

    // A modal window of the program: records itself while it lives, restores on destruction.
    class TModalScope {
    public:
        TModalScope(TFocusRecord& Record, QWidget* Window);
        ~TModalScope();
        TModalScope(const TModalScope&) = delete;
        TModalScope& operator=(const TModalScope&) = delete;

    private:
        TFocusRecord& Owner;
        QPointer<QWidget> Previous;
    };

private:
    QPointer<QWidget> FRecord;
};
