#pragma once
// The edit-control contract as one suite; each backend's test program instantiates it with a
// factory for an edit 10 characters wide and 5 lines high.
#include "Memo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

using TBackendFactory = std::function<std::unique_ptr<IMemoBackend>()>;

class MemoContract : public ::testing::TestWithParam<TBackendFactory> {
protected:
    void SetUp() override { Edit = GetParam()(); }
    std::unique_ptr<IMemoBackend> Edit;
};

struct TContractOwner : TComponent {
    bool IsWindowed() const override { return true; }
};

TEST_P(MemoContract, PositionsCountLineBreaksAsTwo) {
    Edit->SetText("ab\ncd\r\n");
    EXPECT_EQ(Edit->TextLength(), 8);
    EXPECT_EQ(Edit->TextBytes(0, 8), "ab\r\ncd\r\n");
    char Buf[8] = "-------";
    EXPECT_EQ(Edit->GetTextAt(3, Buf, 7), 5); // clamped to the text, no zero added
    EXPECT_STREQ(Buf, "\ncd\r\n--");
    EXPECT_EQ(Edit->GetTextAt(-2, Buf, 2), 2);
    EXPECT_EQ(std::string(Buf, 2), "ab");
    EXPECT_EQ(Edit->TextBytes(6, 100), "\r\n");
    EXPECT_EQ(Edit->TextBytes(5, 2), "");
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
    const TSmallPoint O = Edit->PosFromChar(0); // the text's origin: a margin on some edits
    const int W = Edit->PosFromChar(1).X - O.X;
    const int H = Edit->PosFromChar(9).Y - O.Y;
    EXPECT_GT(W, 0);
    EXPECT_GT(H, 0);
    EXPECT_EQ(Edit->PosFromChar(11), (TSmallPoint{int16_t(O.X + 2 * W), int16_t(O.Y + H)}));
    EXPECT_EQ(Edit->CharFromPos(O.X + 2 * W, O.Y + H), 11);
}

TEST_P(MemoContract, PastTheEndAndScrolling) {
    Edit->SetText("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng");
    EXPECT_EQ(Edit->PosFromChar(Edit->TextLength()), (TSmallPoint{-1, -1}));
    // Each line's y is its top as the edit lays lines out, whatever their heights.
    for (int L = 0; L < 7; ++L)
        EXPECT_EQ(Edit->PosFromChar(Edit->LineIndex(L)).Y, Edit->LineTop(L)) << L;
    EXPECT_EQ(Edit->PosFromChar(Edit->TextLength() - 1).Y, Edit->LineTop(6));
    EXPECT_EQ(Edit->FirstVisibleLine(), 0);
    EXPECT_GE(Edit->ClientRect().Bottom, Edit->LineTop(5)); // five lines fit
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
    TContractOwner Owner;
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

TEST_P(MemoContract, RealTextAndSnapshotStayAligned) {
    // One position per character whatever its UTF-8 length; the snapshot has a byte for each.
    const std::string Text = "\xEF\xBB\xBF"
                             "a\xE2\x86\x92\xE2\x82\xAC\t\xC3\xA4\xE2\x80\xA8"
                             "\xE2\x80\xA9\xEF\xB7\x90\xEF\xB7\x91"
                             "z\r\nb";
    Edit->SetText(Text);
    ASSERT_EQ(Edit->TextLength(), 14);
    EXPECT_EQ(Edit->TextBytes(0, 14), std::string("?a?\x80\t\xE4????z\r\nb"));
    EXPECT_EQ(Edit->TextRange(0, 14), Text);
    EXPECT_EQ(Edit->TextRange(2, 4), "\xE2\x86\x92\xE2\x82\xAC");
    EXPECT_EQ(Edit->TextRange(12, 13), "\n"); // half of a line break
    EXPECT_EQ(Edit->TextRange(-5, 1), "\xEF\xBB\xBF");
    EXPECT_EQ(Edit->LineIndex(Edit->LineCount() - 1), 13); // only the real break ends a line
    EXPECT_EQ(Edit->LineFromChar(12), Edit->LineCount() - 2);
}

TEST_P(MemoContract, ReplacingARangeKeepsTheRest) {
    Edit->SetText("a \xE2\x89\xA4 b\r\nc");
    Edit->ReplaceRange(4, 7, "x\ny"); // "b", CR LF -> x, break, y
    EXPECT_EQ(Edit->TextRange(0, Edit->TextLength()), "a \xE2\x89\xA4 x\r\nyc");
    Edit->ReplaceRange(6, 6, "!"); // inside CR LF: at the CR
    EXPECT_EQ(Edit->TextRange(0, Edit->TextLength()), "a \xE2\x89\xA4 x!\r\nyc");
    EXPECT_EQ(Edit->SelStart(), 6);
    EXPECT_EQ(Edit->SelLength(), 0);
}

TEST_P(MemoContract, SelectionLowerEndWhateverTheDirection) {
    Edit->SetText("abcdef");
    Edit->SetSel(1, 3);
    EXPECT_EQ(Edit->SelStart(), 1);
    EXPECT_EQ(Edit->SelLength(), 3);
}

TEST_P(MemoContract, CharacterAndLineAtAPoint) {
    Edit->SetText("select * from table_with_a_very_long_name");
    for (int C : {0, 3, 10, 16, 30, 40}) {
        const TSmallPoint P = Edit->PosFromChar(C);
        const TCharPoint At = Edit->CharFromPoint(P.X + 1, P.Y + 1);
        EXPECT_EQ(At.Char, C) << C;
        EXPECT_EQ(At.Line, Edit->LineFromChar(C)) << C;
    }
    const TCharPoint Below = Edit->CharFromPoint(1, 10000);
    EXPECT_EQ(Below.Line, Edit->LineCount() - 1);
    for (int L = 0; L < Edit->LineCount(); ++L)
        EXPECT_EQ(Edit->LineFromChar(Edit->LineIndex(L)), L);
}

TEST_P(MemoContract, ScrollingKeepsTheFirstVisibleLineAtTheTop) {
    std::string Text;
    for (int I = 0; I < 20; ++I) Text += "line " + std::to_string(I) + "\r\n";
    Edit->SetText(Text);
    Edit->ScrollToLine(7);
    EXPECT_EQ(Edit->FirstVisibleLine(), 7);
    const TSmallPoint Top = Edit->PosFromChar(Edit->LineIndex(7));
    const TSmallPoint Next = Edit->PosFromChar(Edit->LineIndex(8));
    EXPECT_GE(Top.Y, 0);
    EXPECT_LT(Edit->PosFromChar(Edit->LineIndex(6)).Y, 0);
    struct TMeasure : TMemo {
        using TMemo::TMemo;
    };
    TContractOwner Owner;
    TMeasure Memo(&Owner, *Edit);
    Edit->Canvas().Font = Memo.Font();
    EXPECT_EQ(Next.Y - Top.Y, Edit->Canvas().GetTextMetrics().Height); // the line pitch
    EXPECT_EQ(Edit->CharFromPoint(1, Top.Y + 1).Line, 7);
}

// A mark's count against the count of an edit that lays the same text out whole. Some edits
// reach into text a lazy edit has not laid out yet (the long text has a hundred lines, and no
// service asked about any): LinesSince may then answer nothing, LinesAt must answer.
TEST_P(MemoContract, LineMarksCountAsTheWholeLayoutDoes) {
    std::string Long;
    for (int I = 0; I < 100; ++I) Long += I % 4 ? "select a\r\n" : "where c in (1, 2)\r\n";
    std::string Paste;
    for (int I = 0; I < 80; ++I) Paste += "pasted words that wrap\r\n";
    struct TCase {
        const char* Name;
        std::string Text;
        int Start, End; // End -1: to the text's end
        std::string Put;
    } const Cases[] = {
        {"a letter wraps the line", "abcdefghij\r\nx", 10, 10, "k"},
        {"a letter removed unwraps it", "abcdefghijk\r\nx", 10, 11, ""},
        {"a letter on a line that stays", "abc\r\nx", 3, 3, "d"},
        {"a line split", "select a from b", 8, 8, "\r\n"},
        {"lines joined", "select a\r\nfrom b", 8, 10, ""},
        {"lines joined into a wrap", "select a\r\nfrom b where", 8, 10, " "},
        {"many lines pasted", "select a\r\nfrom b", 9, 9, Paste},
        {"a letter deep in a long text", Long, 1200, 1200, "x"},
        {"lines joined deep in a long text", Long, 1205, 1213, ""},
        {"many lines pasted deep in a long text", Long, 1000, 1000, Paste},
        {"a stretch removed across a long text", Long, 50, 1300, ""},
        {"the whole text replaced", Long, 0, -1, "a\r\nb"},
    };
    auto Exact = [](const std::string& Text) {
        const std::unique_ptr<IMemoBackend> Whole = GetParam()();
        Whole->SetText(Text);
        return Whole->LineCount();
    };
    // The whole-layout edit is made first: making one may let a lazy edit's layout run on.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const int Before = Exact(C.Text);
        Edit->SetText(C.Text);
        const TLineMark Mark = Edit->MarkLines();
        Edit->ReplaceRange(C.Start, C.End < 0 ? Edit->TextLength() : C.End, C.Put);
        const std::optional<int> Gained = Edit->LinesSince(Mark);
        EXPECT_EQ(Edit->LinesAt(Mark), std::optional<int>(Before));
        const std::string Edited = Edit->TextRange(0, Edit->TextLength());
        const int After = Exact(Edited);
        if (Gained) {
            EXPECT_EQ(*Gained, After - Before);
        }
        EXPECT_EQ(Edit->LineCount(), After);
        // A second edit measured from a mark taken after the first.
        const TLineMark Next = Edit->MarkLines();
        Edit->ReplaceRange(0, 0, "x");
        ASSERT_TRUE(Edit->LinesSince(Next).has_value());
        EXPECT_EQ(*Edit->LinesSince(Next), Exact("x" + Edited) - After);
    }
}
