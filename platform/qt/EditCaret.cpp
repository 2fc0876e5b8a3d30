/*
 * Only Paint draws: the other methods update the blink phase, timer or rectangle and request
 * repaints, which Paint later answers.
 */
#include "EditCaret.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

void TEditCaret::Moved(const QRect& Cursor) {
    // FRect must still hold the old place here, or the old bar would stay on screen.
    Viewport.update(FRect);
    FRect = Bar(Cursor);
    Viewport.update(FRect);
}

void TEditCaret::Restart(const QRect& Cursor) {
    FOn = true;
    // An inactive timer stays stopped, so moving an unfocused caret starts no blinking.
    if (FBlink.isActive() && QApplication::cursorFlashTime() > 0)
        FBlink.start(QApplication::cursorFlashTime() / 2, &Owner);
    Moved(Cursor);
}

void TEditCaret::FocusIn(const QRect& Cursor) {
    if (QApplication::cursorFlashTime() > 0)
        FBlink.start(QApplication::cursorFlashTime() / 2, &Owner);
    Restart(Cursor);
}

void TEditCaret::FocusOut(const QRect& Cursor) {
    FBlink.stop();
    Moved(Cursor);
}

bool TEditCaret::Blinked(int TimerId, const QRect& Cursor) {
    if (TimerId != FBlink.timerId()) return false;
    FOn = !FOn;
    Moved(Cursor);
    return true;
}

void TEditCaret::Paint(QPainter& P, const QRect& Cursor, bool Active) {
    FRect = Bar(Cursor);
    FMissed = FHidden != 0;
    if (FHidden == 0 && FOn && Active) {
        // This mode inverts the destination whatever the fill colour.
        P.setCompositionMode(QPainter::RasterOp_NotDestination);
        P.fillRect(FRect, Qt::black);
    }
}
