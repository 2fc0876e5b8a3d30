// What a colour pass relies on from the Qt edit beyond the contract table: an idle edit stays
// idle, and positions answer right in whatever order a pass asks, across edits.
#include "ColorMemo.h"
#include "EditFixture.h"

#include <QClipboard>
#include <QPaintEvent>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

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

// The blocks around the caret keep their shaped glyphs, for the keystrokes that lay them out and
// paint them again; no other block does, wherever the caret has been and whatever the edits did
// to the blocks it was in.
TEST(MemoEditLayout, ShapedGlyphsKeptAroundTheCaretOnly) {
    std::unique_ptr<TMemoEdit> Edit = NewEdit(20, 6);
    std::string Text;
    for (int I = 0; I < 200; ++I) Text += "select " + std::to_string(I) + "\r\n";
    Edit->SetText(Text);
    const auto Kept = [&] {
        std::vector<int> Blocks;
        for (QTextBlock B = Edit->document()->begin(); B.isValid(); B = B.next())
            if (B.layout()->cacheEnabled()) Blocks.push_back(B.blockNumber());
        return Blocks;
    };
    const auto Caret = [&](int Block) {
        QTextCursor C(Edit->document()->findBlockByNumber(Block));
        Edit->setTextCursor(C);
    };
    // Blocks 0 to 200 (the last one empty).
    const auto Around = [](int Block) {
        std::vector<int> V;
        for (int N = std::max(Block - 1, 0); N <= std::min(Block + 1, 200); ++N) V.push_back(N);
        return V;
    };
    for (int Block : {0, 50, 51, 200, 120}) {
        Caret(Block);
        EXPECT_EQ(Kept(), Around(Block)) << Block;
    }
    // The caret's block merged into the one above, then removed with its neighbours.
    QTest::keyClick(Edit.get(), Qt::Key_Backspace);
    EXPECT_EQ(Kept(), Around(119));
    Edit->SetSel(Edit->LineIndex(110), Edit->LineIndex(130) - Edit->LineIndex(110));
    QTest::keyClick(Edit.get(), Qt::Key_Delete);
    EXPECT_LE(Kept().size(), 3u);
    for (int I = 0; I < 3; ++I) QTest::keyClick(Edit.get(), Qt::Key_X);
    EXPECT_EQ(Kept(), Around(110));
    // Lines pasted at the start of the caret's line: that block keeps the first of them, and
    // the caret ends three blocks further down.
    Caret(50);
    Edit->insertPlainText("a\nb\nc\n");
    EXPECT_EQ(Kept(), Around(53));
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

// Ctrl+Y redoes as Ctrl+Shift+Z does, and like any key it reaches the key hook first, whose
// handler may keep the edit from acting on it.
TEST(MemoEditKeys, CtrlYRedoes) {
    std::unique_ptr<TMemoEdit> Edit = NewEdit(40, 4);
    TOwner Owner;
    TMemo Memo(&Owner, *Edit);
    Edit->SetText("ab");
    Edit->document()->clearUndoRedoStacks(); // typing would merge into the insertion
    Edit->SetSel(2, 0);
    QTest::keyClicks(Edit.get(), "cd");
    const struct {
        const char* Name;
        Qt::KeyboardModifiers Modifiers;
    } Redos[] = {{"Ctrl+Y", Qt::ControlModifier}, {"Ctrl+Shift+Z", Qt::ControlModifier | Qt::ShiftModifier}};
    for (const auto& R : Redos) {
        SCOPED_TRACE(R.Name);
        QTest::keyClick(Edit.get(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(Edit->Text(), "ab");
        QTest::keyClick(Edit.get(), R.Modifiers & Qt::ShiftModifier ? Qt::Key_Z : Qt::Key_Y,
                        R.Modifiers);
        EXPECT_EQ(Edit->Text(), "abcd");
    }
    unsigned short Seen = 0;
    TShift SeenShift = 0;
    Memo.OnKeyDown = [&](TObject*, unsigned short& Key, TShift Shift) {
        Seen = Key, SeenShift = Shift;
        Key = 0;
    };
    QTest::keyClick(Edit.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(Edit->Text(), "abcd"); // suppressed
    Memo.OnKeyDown = nullptr;
    QTest::keyClick(Edit.get(), Qt::Key_Z, Qt::ControlModifier);
    Memo.OnKeyDown = [&](TObject*, unsigned short& Key, TShift Shift) {
        Seen = Key, SeenShift = Shift;
        Key = 0;
    };
    QTest::keyClick(Edit.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Seen, 'Y');
    EXPECT_EQ(SeenShift, TShift(ssCtrl));
    EXPECT_EQ(Edit->Text(), "ab");
}

} // namespace

// Lines are laid out only as far as a service asks, and numbered as Qt counts them meanwhile.
// Whatever was laid out before an edit (a stretch at the top, a background slice, all of it), the
// answers afterwards agree with each other, the lines on screen are those of an edit that laid
// the same text out whole, and once everything is laid out so are all answers.
TEST(MemoEditLayout, LineNumbersAsIfLaidOutWhole) {
    std::string Text;
    for (int I = 0; I < 400; ++I)
        Text += I % 3 == 0 ? "where c in (1, 2) and d = 'a long line'\r\n" : "select a\r\n";
    struct TEdit {
        const char* Name;
        int Start, End; // as blocks of the text
        const char* Put;
    };
    const TEdit Edits[] = {
        {"a line typed above the laid-out part", 5, 5, "x "},
        {"lines inserted above it", 2, 2, "and more and more words\r\n\r\nab\r\n"},
        {"a stretch removed across its end", 10, 60, ""},
        {"a long paste above it", 1, 1, nullptr},
        {"lines inserted below it", 300, 300, "new\r\nlines\r\n"},
    };
    auto Start = [](const std::string& T, int Block) {
        size_t P = 0;
        for (int K = 0; K < Block && P != std::string::npos; ++K) P = T.find('\n', P) + 1;
        return int(P);
    };
    std::string Paste;
    for (int I = 0; I < 200; ++I) Paste += "pasted words that wrap around\r\n";
    // Laid out so far, before each edit: the top, a background slice, everything.
    for (int Laid : {0, 1, 2}) {
        std::unique_ptr<TMemoEdit> Edit = NewEdit(12, 5);
        Edit->SetText(Text);
        for (const TEdit& E : Edits) {
            SCOPED_TRACE(std::string(E.Name) + ", laid out " + std::to_string(Laid));
            Edit->LineFromChar(Start(Edit->Text(), 20));
            if (Laid == 1) QTest::qWait(30);
            if (Laid == 2) Edit->LineCount();
            const std::string Before = Edit->Text();
            Edit->ReplaceRange(Start(Before, E.Start), Start(Before, E.End), E.Put ? E.Put : Paste);
            std::unique_ptr<TMemoEdit> Whole = NewEdit(12, 5);
            Whole->SetText(Edit->Text());
            const int Lines = Whole->LineCount();
            // The lines on screen, counted from the first visible one, are the whole layout's.
            const int Top = Edit->FirstVisibleLine();
            const int TopStart = Edit->LineIndex(Top);
            ASSERT_GE(TopStart, 0);
            for (int L = Top; L < Top + 5 && Edit->LineIndex(L) >= 0; ++L)
                ASSERT_EQ(Whole->LineFromChar(Edit->LineIndex(L)) - Whole->LineFromChar(TopStart),
                          L - Top)
                    << "line " << L;
            // Every line's start names that line, in the order a pass asks; and the view stays
            // numbered as it was (nothing above it laid out).
            for (int L = 0, S; (S = Edit->LineIndex(L)) >= 0; L += 3)
                ASSERT_EQ(Edit->LineFromChar(S), L) << "line " << L;
            ASSERT_EQ(Edit->FirstVisibleLine(), Top);
            ASSERT_EQ(Edit->LineCount(), Lines);
            for (int P = 0; P < Whole->TextLength(); P += 7)
                ASSERT_EQ(Edit->LineFromChar(P), Whole->LineFromChar(P)) << "position " << P;
            for (int L = Lines + 1; L >= 0; L -= 3)
                ASSERT_EQ(Edit->LineIndex(L), Whole->LineIndex(L)) << "line " << L;
        }
    }
}

// A width change with the view in the middle lays out the screen only. What a pass asks about
// the lines above the view (its scan start, a run starting there) numbers nothing anew: the
// first visible line and the lines on screen keep their numbers, and the screen is the whole
// layout's at the new width.
TEST(MemoEditLayout, AWidthChangeInTheMiddleLeavesTheTextAboveAsItIs) {
    std::string Text;
    for (int I = 0; I < 400; ++I)
        Text += I % 3 == 0 ? "where c in (1, 2) and d = 'a long line'\r\n" : "select a\r\n";
    std::unique_ptr<TMemoEdit> Edit = NewEdit(12, 5);
    Edit->SetText(Text);
    Edit->LineCount();
    Edit->ScrollToLine(Edit->LineFromChar(int(Text.size() / 2)));
    const std::unique_ptr<TMemoEdit> Wide = NewEdit(20, 5);
    Edit->resize(Wide->size());
    const int Top = Edit->FirstVisibleLine();
    const int TopStart = Edit->LineIndex(Top);
    ASSERT_GT(Top, 10);
    std::vector<int> Screen;
    for (int L = Top; L < Top + 5; ++L) Screen.push_back(Edit->LineIndex(L));
    for (int L = Top - 10; L < Top; ++L) {
        SCOPED_TRACE("line " + std::to_string(L));
        const int S = Edit->LineIndex(L);
        ASSERT_GE(S, 0);
        EXPECT_EQ(Edit->LineFromChar(S + 1), L);
        EXPECT_LT(Edit->PosFromChar(S + 1).Y, 0);
        EXPECT_LT(Edit->LineTop(L), Edit->LineTop(Top));
        EXPECT_GT(Edit->LineLength(S), 0);
    }
    EXPECT_EQ(Edit->FirstVisibleLine(), Top);
    for (int L = Top; L < Top + 5; ++L) EXPECT_EQ(Edit->LineIndex(L), Screen[size_t(L - Top)]);
    Wide->SetText(Edit->Text());
    for (int L = Top; L < Top + 5; ++L)
        EXPECT_EQ(Wide->LineFromChar(Screen[size_t(L - Top)]) - Wide->LineFromChar(TopStart),
                  L - Top);
    EXPECT_EQ(Edit->LineCount(), Wide->LineCount());
    EXPECT_EQ(Edit->LineFromChar(TopStart), Wide->LineFromChar(TopStart));
}

// A mark keeps its count across background slices and a width change: the count then is that
// of the text then at the width then.
TEST(MemoEditLayout, MarksKeepTheirCountAcrossSlicesAndWidthChanges) {
    std::string Text;
    for (int I = 0; I < 400; ++I)
        Text += I % 3 == 0 ? "where c in (1, 2) and d = 'a long line'\r\n" : "select a\r\n";
    auto Exact = [](const std::string& T, int Columns) {
        std::unique_ptr<TMemoEdit> Whole = NewEdit(Columns, 5);
        Whole->SetText(T);
        return Whole->LineCount();
    };
    std::unique_ptr<TMemoEdit> Edit = NewEdit(12, 5);
    Edit->SetText(Text);
    const TLineMark First = Edit->MarkLines();
    QTest::qWait(30);                                 // a slice or two
    Edit->resize(Edit->width(), Edit->height() + 40); // no re-wrap: the mark still relates
    Edit->ReplaceRange(1000, 1000, "x x x x x x x x x x x x x");
    const std::string Typed = Edit->Text();
    ASSERT_TRUE(Edit->LinesSince(First).has_value());
    EXPECT_EQ(*Edit->LinesSince(First), Exact(Typed, 12) - Exact(Text, 12));
    const TLineMark Second = Edit->MarkLines();
    const std::unique_ptr<TMemoEdit> Wide = NewEdit(30, 5);
    Edit->resize(Wide->size());
    EXPECT_FALSE(Edit->LinesSince(Second).has_value());
    EXPECT_EQ(Edit->LinesAt(Second), std::optional<int>(Exact(Typed, 12)));
    EXPECT_EQ(Edit->LineCount(), Exact(Typed, 30));
}

// A block that surely fits on one line is counted without being laid out. The count must be the
// one Qt's own layout of every block gives, for lines just short of the width and just over it,
// with kerning pairs, wide and narrow letters, tabs, umlauts and characters the snapshot cannot
// name, at several widths and in a proportional font.
TEST(MemoEditLayout, LinesCountedWithoutLayoutAreQtsOwn) {
    const std::string Pieces[] = {
        "AVAVAV ",       "WWW ", "iii ", "To Ty ",        "\t", "\xC3\xA4\xC3\x9F ",
        "\xE2\x86\x92 ", "x",    "mmmm", "\xE2\x82\xAC ", "?? "};
    std::string Text;
    unsigned R = 7;
    for (int Line = 0; Line < 300; ++Line) {
        const int Target = 5 + Line % 60;
        std::string L;
        while (int(L.size()) < Target) {
            R = R * 1103515245 + 12345;
            L += Pieces[(R >> 16) % 11];
        }
        Text += L + "\r\n";
    }
    for (bool Proportional : {false, true})
        for (int Columns : {12, 23, 40}) {
            SCOPED_TRACE((Proportional ? "proportional, " : "fixed, ") + std::to_string(Columns));
            std::unique_ptr<TMemoEdit> Edit = NewEdit(Columns, 5);
            if (Proportional) {
                QFont F(QStringLiteral("DejaVu Sans"));
                F.setPixelSize(13);
                Edit->setFont(F);
            }
            Edit->SetText(Text);
            const int Lines = Edit->LineCount();
            int Own = 0;
            auto* Layout =
                qobject_cast<QPlainTextDocumentLayout*>(Edit->document()->documentLayout());
            for (QTextBlock B = Edit->document()->begin(); B.isValid(); B = B.next()) {
                Layout->ensureBlockLayout(B);
                Own += B.layout()->lineCount();
            }
            EXPECT_EQ(Lines, Own);
        }
}

namespace {

// What a copy puts on the clipboard (and a selection into the primary selection): the
// characters as typed, the stand-ins the edit keeps for some of them given back, line breaks
// as the clipboard's text has them.
TEST(MemoEditClipboard, ACopyHoldsTheCharactersAsTyped) {
    std::unique_ptr<TMemoEdit> Edit = NewEdit(20, 6);
    const std::string Text = "a\xE2\x80\xA8"
                             "b\xE2\x80\xA9"
                             "c\xEF\xB7\x90\xEF\xB7\x91\r\nd \xE2\x82\xAC";
    Edit->SetText(Text);
    Edit->SetSel(0, Edit->TextLength());
    Edit->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8("a\xE2\x80\xA8"
                                "b\xE2\x80\xA9"
                                "c\xEF\xB7\x90\xEF\xB7\x91\nd \xE2\x82\xAC"));
    Edit->SetSel(2, 3); // a part: "b", U+2029, "c"
    Edit->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("b\xE2\x80\xA9"
                                                                      "c"));
    // Pasted back, the text is what it was.
    Edit->SetSel(0, Edit->TextLength());
    Edit->copy();
    Edit->SetText("");
    Edit->paste();
    EXPECT_EQ(Edit->Text(), Text);
}

} // namespace
