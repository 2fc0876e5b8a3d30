#pragma once

#include <QBasicTimer>
#include <QRect>

class QObject;
class QPainter;
class QWidget;

// The edit's own caret, painted after the colour pass (Qt's would lie under the runs): a
// one-pixel bar at the edit's cursor rectangle, inverting what is below it, blinking at half the
// platform's flash time while the edit has the focus (steady when the flash time is 0).
// Hiding nests: the caret shows when every Hide was matched by a Show. Rectangles are viewport
// pixels; the cursor rectangle comes from the edit at each call. The viewport and the timer's
// owner (whose timer event calls Blinked) are not owned and outlive the caret. GUI thread only.
class TEditCaret {
public:
    TEditCaret(QWidget& Viewport, QObject& TimerOwner) : Viewport(Viewport), Owner(TimerOwner) {}

    void Hide() { ++FHidden; }
    // Returns whether the caret shows again. REQUIRES: a Hide not yet matched by a Show.
    bool Show() { return --FHidden == 0; }
    bool Visible() const { return FHidden == 0; }
    // A paint came while the caret was hidden: it is missing from the screen.
    bool Missed() const { return FMissed; }

    // The caret moved to Cursor: both places are repainted.
    void Moved(const QRect& Cursor);
    // The caret moved or the user acted: it shows at once and blinks from there.
    void Restart(const QRect& Cursor);
    void FocusIn(const QRect& Cursor);
    void FocusOut(const QRect& Cursor);
    // The owner's timer event with TimerId: true when it was the blink's.
    bool Blinked(int TimerId, const QRect& Cursor);
    // At the end of a paint: draws the caret at Cursor when it shows and is on (Active: the
    // edit has the focus and takes input).
    void Paint(QPainter& Painter, const QRect& Cursor, bool Active);

private:
    static QRect Bar(const QRect& Cursor) { return {Cursor.topLeft(), QSize(1, Cursor.height())}; }

    QWidget& Viewport;
    QObject& Owner;
    int FHidden = 0;
    bool FMissed = false; // a paint came while the caret was hidden
    bool FOn = true;      // the blink's phase
    QBasicTimer FBlink;
    QRect FRect; // where it was painted last
};
