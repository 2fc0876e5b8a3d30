/*
 * Checks the free functions that turn Qt key, modifier and button values into the edit's own
 * codes, shift sets and button names. Each test passes plain values and compares the result, so no
 * widget, event or application object is needed and the tests can run in any order. Input without
 * a counterpart has a defined answer too: 255 for a key, no bit for a modifier, an empty optional
 * for a button.
 */
#include "InputMap.h"

#include <gtest/gtest.h>

// Function keys run on from 112, so F24 is 112 + 23 = 135, and F25 gets 255 rather than 136. Tab
// and Backtab share 9, so the code alone cannot tell them apart.
TEST(InputMap, KeyCodes) {
    const struct {
        int Key;
        unsigned short Code;
    } Cases[] = {
        {Qt::Key_A, 'A'},
        {Qt::Key_Z, 'Z'},
        {Qt::Key_0, '0'},
        {Qt::Key_9, '9'},
        {Qt::Key_F1, 112},
        {Qt::Key_F12, 123},
        {Qt::Key_F24, 135},
        {Qt::Key_Backspace, 8},
        {Qt::Key_Tab, 9},
        {Qt::Key_Backtab, 9},
        {Qt::Key_Return, 13},
        {Qt::Key_Enter, 13},
        {Qt::Key_Shift, 16},
        {Qt::Key_Control, 17},
        {Qt::Key_Alt, 18},
        {Qt::Key_Pause, 19},
        {Qt::Key_CapsLock, 20},
        {Qt::Key_Escape, 27},
        {Qt::Key_Space, 32},
        {Qt::Key_PageUp, 33},
        {Qt::Key_PageDown, 34},
        {Qt::Key_End, 35},
        {Qt::Key_Home, 36},
        {Qt::Key_Left, 37},
        {Qt::Key_Up, 38},
        {Qt::Key_Right, 39},
        {Qt::Key_Down, 40},
        {Qt::Key_Insert, 45},
        {Qt::Key_Delete, 46},
        {Qt::Key_Menu, 93},
        // No code: never 0, which means "suppressed".
        {Qt::Key_Exclam, 255},
        {Qt::Key_Adiaeresis, 255},
        {Qt::Key_F25, 255},
        {Qt::Key_unknown, 255},
        {0, 255},
    };
    // EXPECT lets the remaining rows run after a mismatch; the key is printed in hex to name the
    // row.
    for (const auto& C : Cases) EXPECT_EQ(KeyCode(C.Key), C.Code) << std::hex << C.Key;
}

TEST(InputMap, ShiftStates) {
    const struct {
        Qt::KeyboardModifiers Modifiers;
        Qt::MouseButtons Buttons;
        TShift Shift;
    } Cases[] = {
        {Qt::NoModifier, Qt::NoButton, 0},
        {Qt::ShiftModifier, Qt::NoButton, ssShift},
        {Qt::ControlModifier | Qt::AltModifier, Qt::NoButton, ssCtrl | ssAlt},
        {Qt::MetaModifier | Qt::KeypadModifier, Qt::NoButton, 0},
        {Qt::NoModifier, Qt::LeftButton | Qt::MiddleButton, ssLeft | ssMiddle},
        {Qt::ShiftModifier, Qt::RightButton | Qt::BackButton, ssShift | ssRight},
    };
    // Both arguments feed one set: Shift with the right and back buttons gives ssShift | ssRight,
    // the back button adding nothing.
    for (const auto& C : Cases) EXPECT_EQ(ShiftOf(C.Modifiers, C.Buttons), C.Shift);
}

// Held still includes the key being released, and just that key's bit must go.
TEST(InputMap, ReleasedModifierNoLongerHeld) {
    const auto Held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    EXPECT_EQ(ModifiersAfterRelease(Qt::Key_Shift, Held), Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(ModifiersAfterRelease(Qt::Key_Control, Held), Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(ModifiersAfterRelease(Qt::Key_Alt, Held), Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(ModifiersAfterRelease(Qt::Key_A, Held), Held);
}

TEST(InputMap, Buttons) {
    EXPECT_EQ(ButtonOf(Qt::LeftButton), TMouseButton::Left);
    EXPECT_EQ(ButtonOf(Qt::RightButton), TMouseButton::Right);
    EXPECT_EQ(ButtonOf(Qt::MiddleButton), TMouseButton::Middle);
    EXPECT_EQ(ButtonOf(Qt::BackButton), std::nullopt);
    EXPECT_EQ(ButtonOf(Qt::NoButton), std::nullopt);
}

TEST(InputMap, CtrlYIsRedoAlone) {
    EXPECT_TRUE(IsExtraRedoKey(Qt::Key_Y, Qt::ControlModifier));
    // The keypad flag is ignored, so comparing the modifiers for equality with Ctrl would fail
    // here.
    EXPECT_TRUE(IsExtraRedoKey(Qt::Key_Y, Qt::ControlModifier | Qt::KeypadModifier));
    EXPECT_FALSE(IsExtraRedoKey(Qt::Key_Y, Qt::NoModifier));
    EXPECT_FALSE(IsExtraRedoKey(Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(IsExtraRedoKey(Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(IsExtraRedoKey(Qt::Key_Z, Qt::ControlModifier));
}
