/*
 * Translates Qt key, modifier and button values into the control's own codes through fixed
 * comparisons and switches. No function here calls another or keeps state, so they can be called
 * in any order.
 */
#include "InputMap.h"

unsigned short KeyCode(int K) {
    // Qt numbers these keys by their ASCII codes, so the cast alone converts them: Key_A is 65
    // whether or not Shift is held.
    if (K >= Qt::Key_A && K <= Qt::Key_Z) return (unsigned short)(K);
    if (K >= Qt::Key_0 && K <= Qt::Key_9) return (unsigned short)(K);
    // Relies on Qt numbering the function keys consecutively: F5 gives 112 + 4 = 116.
    if (K >= Qt::Key_F1 && K <= Qt::Key_F24) return (unsigned short)(112 + K - Qt::Key_F1);
    switch (K) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; both give 9, so only the shift state tells them apart.
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Menu: return 93;
    default: return 255;
    }
}

TShift ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons Buttons) {
    TShift S = 0;
    if (M & Qt::ShiftModifier) S |= ssShift;
    if (M & Qt::ControlModifier) S |= ssCtrl;
    if (M & Qt::AltModifier) S |= ssAlt;
    if (Buttons & Qt::LeftButton) S |= ssLeft;
    if (Buttons & Qt::RightButton) S |= ssRight;
    if (Buttons & Qt::MiddleButton) S |= ssMiddle;
    return S;
}

Qt::KeyboardModifiers ModifiersAfterRelease(int K, Qt::KeyboardModifiers M) {
    if (K == Qt::Key_Shift) M &= ~Qt::ShiftModifier;
    if (K == Qt::Key_Control) M &= ~Qt::ControlModifier;
    // With Ctrl and Shift held, releasing Ctrl leaves Shift; any other key leaves M unchanged.
    if (K == Qt::Key_Alt) M &= ~Qt::AltModifier;
    return M;
}

std::optional<TMouseButton> ButtonOf(Qt::MouseButton B) {
    switch (B) {
    case Qt::LeftButton: return TMouseButton::Left;
    case Qt::RightButton: return TMouseButton::Right;
    case Qt::MiddleButton: return TMouseButton::Middle;
    default: return std::nullopt;
    }
}

// Compares for equality instead of testing the Ctrl bit, so Meta held as well also makes it false.
bool IsExtraRedoKey(int K, Qt::KeyboardModifiers M) {
    // The keypad flag aside, Ctrl alone: Ctrl+Shift+Y and AltGr combinations are other keys.
    return K == Qt::Key_Y && (M & ~Qt::KeypadModifier) == Qt::ControlModifier;
}
