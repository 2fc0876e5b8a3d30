#pragma once

#include "MessagePresenter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <utility>

#include <QWidget>

// The application object: title, error box, the guard every entry from Qt passes through, and
// the focus record that decides when a window's activation event fires. One per program;
// GUI thread only.
//
// Focus record rules: the record holds the program's window that last took the focus (none at
// start). Focus moving into a control of another recorded-kind window deactivates the recorded
// one, records the new one and then activates it. The program's own modal boxes record
// themselves for their lifetime (TModalScope) and restore the record on closing, so the window
// below sees neither event. Windows marked unrecorded (file dialogs, error boxes) and every
// window they open, popups, focus leaving the program, minimising and restoring leave the
// record alone. Destroying the recorded
// window clears it.
class TApplication : public QObject {
    Q_OBJECT
public:
    // Installs the German Qt texts and the focus tracking. Presenter defaults to real boxes.
    explicit TApplication(QApplication& App);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    static TApplication* Instance();

    QString Title() const { return FTitle; }
    void SetTitle(const QString& Title);

    // Not owned; nullptr restores the real boxes. Tests use it to observe boxes.
    void SetPresenter(IMessagePresenter* Presenter) { FPresenter = Presenter; }
    IMessagePresenter& Presenter() {
        if (FPresenter) return *FPresenter;
        return FRealPresenter;
    }

    // The error box: error icon, OK, caption = title, the message with its closing full stop.
    void ShowException(const std::exception& E);
    void ShowError(const QString& Message);

    // Runs F; any exception it throws ends there and is shown in the error box. Every slot,
    // event override and paint hook of the program goes through this, so no exception ever
    // reaches Qt's event loop.
    template <class F> void Guard(F&& Fn) noexcept {
        try {
            std::forward<F>(Fn)();
        } catch (const std::exception& E) {
            ShowExceptionNoThrow(E);
        } catch (...) {
            ShowUnknownNoThrow();
        }
    }
    // Wraps a callable for connect(): the returned functor runs it under Guard.
    template <class F> auto Guarded(F Fn) {
        return [this, Fn = std::move(Fn)](auto&&...) { Guard(Fn); };
    }

    QWidget* FocusedWindow() const { return FRecord; }
    // File dialogs and error boxes: focus moving into them, or into a window whose parent
    // chain holds one, changes nothing.
    void MarkUnrecorded(QWidget* Window);

    // A modal window of the program: records itself while it lives, restores on destruction.
    class TModalScope {
    public:
        TModalScope(TApplication& App, QWidget* Window);
        ~TModalScope();
        TModalScope(const TModalScope&) = delete;
        TModalScope& operator=(const TModalScope&) = delete;

    private:
        TApplication& App;
        QPointer<QWidget> Previous;
    };

private:
    void FocusChanged(QWidget* Old, QWidget* Now);
    void ShowExceptionNoThrow(const std::exception& E) noexcept;
    void ShowUnknownNoThrow() noexcept;

    QString FTitle;
    IMessagePresenter* FPresenter = nullptr;
    TQtMessagePresenter FRealPresenter;
    QPointer<QWidget> FRecord;
    static TApplication* FInstance;
};
