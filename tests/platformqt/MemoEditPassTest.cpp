// What a colour pass relies on from the Qt edit beyond the contract table: an idle edit stays
// idle, and positions answer right in whatever order a pass asks, across edits.
#include "ColorMemo.h"
#include "EditFixture.h"

#include <QPaintEvent>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct TOwner : TComponent {
    bool IsWindowed() const override { return true; }
};

struct TPaintCount : QObject {
    int Paints = 0;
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
    for (bool Focused : {false, true}) {
        SCOPED_TRACE(Focused ? "focused" : "not focused");
        if (Focused) {
            QApplication::setActiveWindow(Edit.get());
            Edit->setFocus();
        }
        Edit->viewport()->update();
        QCoreApplication::processEvents();
        const int Drawn = Count.Paints;
        EXPECT_GE(Drawn, 1);
        for (int I = 0; I < 10; ++I) QCoreApplication::processEvents();
        EXPECT_EQ(Count.Paints, Drawn);
        Count.Paints = 0;
    }
}

// The line of a position is the number of line breaks before it (no line wraps here).
TEST(MemoEditPositions, RightInAnyOrderAndAfterEdits) {
    std::unique_ptr<TMemoEdit> Edit = NewEdit(40, 4);
    Edit->SetText("select a\r\n\r\nfrom b\r\nwhere c in (1, 2)\r\nx");
    auto Check = [&](const char* When) {
        SCOPED_TRACE(When);
        const std::string Text = Edit->Text();
        std::vector<int> Order;
        for (int P = 0; P <= int(Text.size()); ++P) Order.push_back(P);
        // Forwards, backwards, and jumping between the ends.
        std::vector<int> Jumps;
        for (size_t I = 0, J = Order.size() - 1; I <= J && J < Order.size(); ++I, --J) {
            Jumps.push_back(Order[I]);
            if (I != J) Jumps.push_back(Order[J]);
        }
        std::vector<int> Back(Order.rbegin(), Order.rend());
        for (const auto* Sequence : {&Order, &Back, &Jumps})
            for (int P : *Sequence) {
                const int Line = int(std::count(Text.begin(), Text.begin() + P, '\n'));
                ASSERT_EQ(Edit->LineFromChar(P), Line) << "position " << P;
                ASSERT_EQ(Edit->LineIndex(Line) <= P, true) << "position " << P;
            }
    };
    Check("as set");
    Edit->LineFromChar(Edit->TextLength()); // the latest answer is the last block
    Edit->ReplaceRange(0, 0, "\n\n");
    Check("after two lines inserted in front");
    Edit->LineFromChar(Edit->LineIndex(2)); // the latest answer is a block about to go
    Edit->ReplaceRange(0, Edit->LineIndex(4), "");
    Check("after the first four lines removed");
}

} // namespace
