// A colour memo that nobody touches must not keep painting: every paint runs a colour pass.
#include "ColorMemo.h"
#include "EditFixture.h"

#include <QPaintEvent>

namespace {

struct TOwner : TComponent {
    bool IsWindowed() const override { return true; }
};

struct TPaintCount : QObject {
    int Paints = 0;
    // Returning false lets each event go on to the viewport, so counting a paint does not suppress
    // it.
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

TEST(ColorMemoOnQt, IdleAfterPaintingOnceFocusedOrNot) {
    std::unique_ptr<TMemoEdit> Edit = NewEdit(20, 6);
    TOwner Owner;
    TColorMemo Memo(&Owner, *Edit);
    Memo.ColorRules().AddRule()->KeywordsLines().Add("SELECT");
    Memo.SetText("select a\r\nfrom b");
    TPaintCount Count;
    Edit->viewport()->installEventFilter(&Count);
    // The unfocused pass comes first because nothing in the loop takes the focus away again.
    for (bool Focused : {false, true}) {
        SCOPED_TRACE(Focused ? "focused" : "not focused");
        if (Focused) {
            QApplication::setActiveWindow(Edit.get());
            Edit->setFocus();
        }
        Edit->viewport()->update();
        QCoreApplication::processEvents();
        // The requested update may take more than one paint, so the count so far is the baseline.
        const int Drawn = Count.Paints;
        EXPECT_GE(Drawn, 1);
        // A paint that schedules another shows up in these rounds: a baseline of 2 would become 3
        // and fail.
        for (int I = 0; I < 10; ++I) QCoreApplication::processEvents();
        EXPECT_EQ(Count.Paints, Drawn);
        // Without this the focused pass could meet its at-least-one check with paints from the
        // first.
        Count.Paints = 0;
    }
}

} // namespace
