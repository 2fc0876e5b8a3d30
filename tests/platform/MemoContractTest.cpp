// The edit-control contract, run against each backend (the headless model here; the Qt backend
// registers itself with the same suite in its own test program).
#include "ModelMemo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A backend 10 characters wide and 5 lines high: 7x13-pixel cells, 70x65 client pixels.
using TBackendFactory = std::function<std::unique_ptr<IMemoBackend>()>;

class MemoContract : public ::testing::TestWithParam<TBackendFactory> {
protected:
    void SetUp() override { Edit = GetParam()(); }
    std::unique_ptr<IMemoBackend> Edit;
};

TEST_P(MemoContract, PositionsCountLineBreaksAsTwo) {
    Edit->SetText("ab\ncd\r\n");
    EXPECT_EQ(Edit->TextLength(), 8);
    char Buf[16];
    EXPECT_EQ(Edit->GetText(Buf, sizeof Buf), 8);
    EXPECT_STREQ(Buf, "ab\r\ncd\r\n");
    EXPECT_EQ(Edit->GetText(Buf, 4), 3); // cut, still zero-terminated
    EXPECT_STREQ(Buf, "ab\r");
    EXPECT_EQ(Edit->LineCount(), 3); // the empty last line exists
    EXPECT_EQ(Edit->LineIndex(1), 4);
    EXPECT_EQ(Edit->LineIndex(2), 8);
    EXPECT_EQ(Edit->LineIndex(3), -1);
    EXPECT_EQ(Edit->LineIndex(-1), -1);
    EXPECT_EQ(Edit->LineFromChar(2), 0); // the CR belongs to the line it ends
    EXPECT_EQ(Edit->LineFromChar(3), 0);
    EXPECT_EQ(Edit->LineFromChar(4), 1);
    EXPECT_EQ(Edit->LineFromChar(100), 2);
    EXPECT_EQ(Edit->LineLength(4), 2);
    EXPECT_EQ(Edit->LineLength(8), 0);
}

TEST_P(MemoContract, WordWrapMakesVisualLines) {
    // 10 columns, wrapped at blanks, the long word on lines of its own:
    // "select * " | "from " | "table_with" | "_a_very_lo" | "ng_name"
    Edit->SetText("select * from table_with_a_very_long_name");
    struct Line {
        int Index, Length;
    } const Expected[] = {{0, 9}, {9, 5}, {14, 10}, {24, 10}, {34, 7}};
    ASSERT_EQ(Edit->LineCount(), 5);
    for (int L = 0; L < 5; ++L) {
        EXPECT_EQ(Edit->LineIndex(L), Expected[L].Index) << L;
        EXPECT_EQ(Edit->LineLength(Expected[L].Index), Expected[L].Length) << L;
        EXPECT_EQ(Edit->LineFromChar(Expected[L].Index), L) << L;
    }
    const int W = Edit->PosFromChar(1).X - Edit->PosFromChar(0).X;
    const int H = Edit->PosFromChar(9).Y - Edit->PosFromChar(0).Y;
    EXPECT_GT(W, 0);
    EXPECT_GT(H, 0);
    EXPECT_EQ(Edit->PosFromChar(11), (TSmallPoint{int16_t(2 * W), int16_t(H)}));
    EXPECT_EQ(Edit->CharFromPos(2 * W, H), 11);
}

TEST_P(MemoContract, PastTheEndAndScrolling) {
    Edit->SetText("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng");
    EXPECT_EQ(Edit->PosFromChar(Edit->TextLength()), (TSmallPoint{-1, -1}));
    EXPECT_EQ(Edit->PosFromChar(Edit->TextLength() - 1).Y, 6 * Edit->PosFromChar(3).Y);
    EXPECT_EQ(Edit->FirstVisibleLine(), 0);
    EXPECT_GE(Edit->ClientRect().Bottom, 5 * Edit->PosFromChar(3).Y);
}

TEST_P(MemoContract, SelectionAndCaret) {
    Edit->SetText("ab\r\ncd");
    Edit->SetSel(3, 2); // inside CR LF: moves to the CR
    EXPECT_EQ(Edit->SelStart(), 2);
    EXPECT_EQ(Edit->SelLength(), 2);
    Edit->SetSel(5, 100);
    EXPECT_EQ(Edit->SelLength(), 1);
    Edit->HideCaret();
    Edit->ShowCaret();
}

TEST_P(MemoContract, LinesDoNotCountAnEmptyLastLine) {
    struct TOwner : TComponent {
        bool IsWindowed() const override { return true; }
    } Owner;
    TMemo Memo(&Owner, *Edit);
    Edit->SetText("a\r\nb\r\n");
    EXPECT_EQ(Memo.Lines().Count(), 2);
    EXPECT_EQ(Memo.Lines()[1], "b");
    Edit->SetText("");
    EXPECT_EQ(Memo.Lines().Count(), 0);
    Edit->SetText("a\r\n\r\nb");
    EXPECT_EQ(Memo.Lines().Count(), 3);
    EXPECT_EQ(Memo.Lines().GetText(), "a\r\n\r\nb");

    Memo.Lines().Put(1, "x");
    Memo.Lines().Insert(0, "first");
    Memo.Lines().Add("last");
    Memo.Lines().Delete(1);
    EXPECT_EQ(Memo.Text(), "first\r\nx\r\nb\r\nlast");
    EXPECT_THROW(Memo.Lines().Delete(4), EListError);
}

INSTANTIATE_TEST_SUITE_P(Model, MemoContract, ::testing::Values(TBackendFactory([] {
                             return std::unique_ptr<IMemoBackend>(new TModelMemo(70, 65, 7, 13));
                         })));

TEST(ModelMemo, CoordinatesAreSigned16Bit) {
    TModelMemo Edit(70, 65, 7, 13);
    std::string Text;
    for (int I = 0; I < 3000; ++I) Text += "x\r\n";
    Edit.SetText(Text);
    const int Far = Edit.LineIndex(2600); // y = 33800 does not fit 16 bits
    EXPECT_EQ(Edit.PosFromChar(Far).Y, int16_t(2600 * 13));
    Edit.SetTopLine(10);
    EXPECT_EQ(Edit.PosFromChar(0).Y, -130);
}

// The colour pass asks for major version 4 or later; every system the program runs on has it,
// whatever its kernel release.
TEST(SystemVersion, TheRealQueryReportsTheCapability) {
    TModelMemo Edit(70, 65, 7, 13);
    EXPECT_GE(Edit.IMemoBackend::SystemMajorVersion(), 4);
}

} // namespace
