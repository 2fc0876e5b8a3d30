#pragma once

#include "Memo.h"

#include <Qt>

#include <optional>

// Qt's keys, modifiers and buttons in the control's terms (Memo.h). Pure functions of their
// arguments; any thread.

// The control's key code of a Qt key: letters and digits their ASCII upper case, F1 to F24
// 112 to 135, the named keys their virtual-key codes. The keypad's navigation keys (NumLock
// off) arrive as the same Qt keys and get the same codes. A key without a code gives 255, so
// that 0 always means "suppressed by a handler".
unsigned short KeyCode(int QtKey);

// The shift state of held modifiers and mouse buttons; other modifiers and buttons add nothing.
TShift ShiftOf(Qt::KeyboardModifiers Modifiers, Qt::MouseButtons Buttons = Qt::NoButton);

// The modifiers held after the release of QtKey: a released Shift, Ctrl or Alt no longer
// counts, though Qt still reports it in the release event.
Qt::KeyboardModifiers ModifiersAfterRelease(int QtKey, Qt::KeyboardModifiers Modifiers);

// The control's button of a Qt button; nothing for any other (back, forward, ...).
std::optional<TMouseButton> ButtonOf(Qt::MouseButton Button);

// Ctrl+Y, the redo key of users coming from Windows, besides the platform's own redo keys.
bool IsExtraRedoKey(int QtKey, Qt::KeyboardModifiers Modifiers);
