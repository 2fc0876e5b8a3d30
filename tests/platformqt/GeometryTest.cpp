// The edit's geometry against the lines Qt paints, at every pixel size of each fixed-pitch family
// the test set-up installs, below lines that need a stand-in font, and after scrolls.
#include "ColorMemo.h"
#include "EditFixture.h"

#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <string>
#include <vector>

namespace {

struct TOwner : TComponent {
    bool IsWindowed() const override { return true; }
};

// CJK and emoji lines come from stand-in fonts whose lines are taller than the editor font's.
const char* const Cjk = "\xE6\x9F\xA5\xE8\xAF\xA2\xE6\x95\xB0\xE6\x8D\xAE";
const char* const Emoji = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 ok";

std::string MixedText() {
    std::string T;
    for (int I = 0; I < 40; ++I) {
        switch (I % 5) {
        case 0: T += "select a, b from t where c = 1"; break; // wraps at 20 columns
        case 1: T += Cjk; break;
        case 2: T += "x"; break;
        case 3: T += Emoji; break;
        default: T += "mixed " + std::string(Cjk) + " and " + Emoji; break;
        }
        T += "\r\n";
    }
    return T;
}

// One visual line as Qt paints it: its first position in the edit's terms and the caret
// rectangle the toolkit's own control computes there (the line's top and height).
struct TPaintedLine {
    int Win;
    QRect Caret;
};

std::vector<TPaintedLine> PaintedLines(TMemoEdit& Edit) {
    (void)Edit.LineCount(); // every block laid out
    std::vector<TPaintedLine> Lines;
    for (QTextBlock B = Edit.document()->begin(); B.isValid(); B = B.next()) {
        (void)Edit.document()->documentLayout()->blockBoundingRect(B); // laid out if it was not
        const QTextLayout* L = B.layout();
        for (int K = 0; K < L->lineCount(); ++K) {
            QTextCursor C(Edit.document());
            C.setPosition(B.position() + L->lineAt(K).textStart());
            Lines.push_back(
                {B.position() + B.blockNumber() + L->lineAt(K).textStart(), Edit.cursorRect(C)});
        }
    }
    return Lines;
}

std::unique_ptr<TMemoEdit> EditIn(const char* Family, int Pixels) {
    auto Edit = NewEdit(20, 12);
    QFont F(QString::fromLatin1(Family));
    F.setPixelSize(Pixels);
    F.setHintingPreference(QFont::PreferFullHinting);
    Edit->setFont(F);
    return Edit;
}

const char* const Families[] = {"DejaVu Sans Mono", "Liberation Mono", "Nimbus Mono PS"};

TEST(EditGeometry, EveryServiceAnswersWhereQtPaintsTheLine) {
    bool SawTaller = false;
    for (const char* Family : Families) {
        for (int Pixels = 8; Pixels <= 24; ++Pixels) {
            auto Edit = EditIn(Family, Pixels);
            // The family, of whichever foundry ("Nimbus Mono PS [urw]").
            ASSERT_TRUE(QFontInfo(Edit->font()).family().startsWith(QString::fromLatin1(Family)))
                << QFontInfo(Edit->font()).family().toStdString() << ": the test set-up installs "
                << Family;
            Edit->SetText(MixedText());
            const std::vector<TPaintedLine> Painted = PaintedLines(*Edit);
            ASSERT_EQ(int(Painted.size()), Edit->LineCount());
            const int Height = Edit->viewport()->height();
            for (int Scroll : {0, 3, 17, int(Painted.size()) - 4}) {
                const std::string Where = std::string(Family) + " " + std::to_string(Pixels) +
                                          " px, scrolled to " + std::to_string(Scroll);
                SCOPED_TRACE(Where);
                Edit->ScrollToLine(Scroll);
                const std::vector<TPaintedLine> Now = PaintedLines(*Edit);
                const int First = Edit->FirstVisibleLine();
                // The line Qt scrolled to, a pixel off the top where the layout overlaps lines.
                EXPECT_EQ(First, Edit->verticalScrollBar()->value());
                const int Margin = First == 0 ? int(Edit->document()->documentMargin()) : 0;
                EXPECT_LE(std::abs(Now[size_t(First)].Caret.top() - Margin), 1);
                for (int L = First; L < int(Now.size()) && Now[size_t(L)].Caret.top() < Height;
                     ++L) {
                    const QRect Q = Now[size_t(L)].Caret;
                    // A line ends where the next one starts: lines of a block overlap where
                    // the font's leading is negative.
                    const bool Next = L + 1 < int(Now.size());
                    const int Rows = (Next ? Now[size_t(L) + 1].Caret.top() : Q.bottom() + 1);
                    const int High = Next ? std::min(Rows, Q.bottom() + 1) - Q.top() : Q.height();
                    SawTaller = SawTaller || Q.height() > Edit->LinePitch();
                    EXPECT_EQ(Edit->LineIndex(L), Now[size_t(L)].Win) << L;
                    EXPECT_EQ(Edit->LineTop(L), Q.top()) << L;
                    EXPECT_EQ(Edit->LineTop(L + 1) - Edit->LineTop(L), High) << L;
                    EXPECT_EQ(Edit->RowRect(Q.top()).height(), High) << L;
                    if (Now[size_t(L)].Win < Edit->TextLength()) { // else past the end
                        EXPECT_EQ(Edit->PosFromChar(Now[size_t(L)].Win).Y, Q.top()) << L;
                    }
                    for (const int Y : {Q.top(), Q.top() + High / 2, Q.top() + High - 1})
                        EXPECT_EQ(Edit->CharFromPoint(Q.left() + 1, Y).Line, L) << L << " at " << Y;
                }
            }
        }
    }
    EXPECT_TRUE(SawTaller) << "no line needed a taller stand-in font: the test proves nothing";
}

// The pass's line height is the height of a line of the font alone: what the edit paints
// for a line without stand-in characters.
TEST(EditGeometry, ThePitchIsTheLayoutsLineHeight) {
    for (const char* Family : Families) {
        for (int Pixels = 8; Pixels <= 24; ++Pixels) {
            auto Edit = EditIn(Family, Pixels);
            Edit->SetText("select\r\nfrom\r\nwhere");
            const std::vector<TPaintedLine> Painted = PaintedLines(*Edit);
            for (const TPaintedLine& L : Painted)
                EXPECT_EQ(L.Caret.height(), Edit->LinePitch()) << Family << " " << Pixels;
            EXPECT_EQ(Edit->Canvas().GetTextMetrics().Height, Edit->LinePitch());
        }
    }
}

// A hot spot below lines of other heights hovers and clicks on its own line, and the lines
// around it do not.
TEST(EditGeometry, HotSpotsBelowTallerLinesAreHitOnTheirLine) {
    for (const char* Family : Families) {
        for (int Pixels : {9, 13, 14, 19}) {
            SCOPED_TRACE(std::string(Family) + " " + std::to_string(Pixels) + " px");
            auto Edit = EditIn(Family, Pixels);
            TOwner Owner;
            TColorMemo Memo(&Owner, *Edit);
            Memo.HotSpot().BeginChar = '[';
            Memo.HotSpot().EndChar = ']';
            Memo.HotSpot().Active = true;
            std::vector<std::string> Clicks;
            Memo.OnHotSpotClick = [&](TObject*, std::string_view SRC) { Clicks.emplace_back(SRC); };
            std::string Text;
            for (int I = 0; I < 3; ++I) Text += std::string(Cjk) + "\r\n" + Emoji + "\r\n";
            Text += "a [hot] b\r\nno spot here\r\n";
            Edit->SetText(Text);
            QApplication::processEvents();
            const std::vector<TPaintedLine> Painted = PaintedLines(*Edit);
            ASSERT_GE(Painted.size(), 8u);
            const TPaintedLine& Spot = Painted[6];
            QTextCursor C(Edit->document());
            C.setPosition(Edit->document()->findBlockByNumber(6).position() + 4); // in "hot"
            const int X = Edit->cursorRect(C).left() + 2;
            QWidget* V = Edit->viewport();
            // Sent as the window system delivers a move, on any platform at once.
            const auto Hover = [&](int Y) {
                QMouseEvent E(QEvent::MouseMove, QPointF(X, Y), V->mapToGlobal(QPointF(X, Y)),
                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(V, &E);
            };
            for (const int Y : {Spot.Caret.top(), Spot.Caret.center().y(), Spot.Caret.bottom()}) {
                Hover(Y);
                EXPECT_EQ(Memo.Cursor(), 1) << Y;
            }
            Hover(Spot.Caret.center().y());
            QTest::mouseClick(V, Qt::LeftButton, {}, QPoint(X, Spot.Caret.center().y()));
            EXPECT_EQ(Clicks, std::vector<std::string>{"hot"});
            for (const int Y : {Painted[5].Caret.bottom(), Painted[7].Caret.top()}) {
                Hover(Y);
                EXPECT_EQ(Memo.Cursor(), 0) << Y;
            }
        }
    }
}

} // namespace
namespace {

// Where the layout lets the lines of a paragraph overlap (Nimbus Mono PS has a negative
// leading), the line scrolled to the top starts a pixel above the view: it is coloured all the
// same, as the first visible line.
TEST(EditGeometry, ATopLineAPixelAboveTheViewIsColoured) {
    int Seen = 0;
    for (const char* Family : Families) {
        for (int Pixels = 8; Pixels <= 40; ++Pixels) {
            auto Edit = EditIn(Family, Pixels);
            TOwner Owner;
            TColorMemo Memo(&Owner, *Edit);
            TColorRule& R = *Memo.ColorRules().AddRule();
            R.KeyDrawingType = dtKeyShow;
            R.DefKeyColor = clBlue;
            R.SetKeywords(TStringList("SELECT"));
            std::string Text;
            for (int I = 0; I < 12; ++I) Text += "select select select select select\r\n";
            Edit->SetText(Text);
            Edit->ScrollToLine(2); // the third line of the first paragraph
            QApplication::processEvents();
            const int First = Edit->FirstVisibleLine();
            if (First != 2 || Edit->LineTop(First) >= 0) continue;
            SCOPED_TRACE(std::string(Family) + " " + std::to_string(Pixels) + " px");
            ++Seen;
            Memo.PaintColors(&Memo, false);
            EXPECT_GT(Memo.RunCount(), 0);
            const QRect TopRow(0, 0, Edit->viewport()->width(), Edit->LineTop(First + 1));
            const QImage Coloured = Edit->viewport()->grab().toImage().copy(TopRow);
            R.Enabled = false;
            const QImage Plain = Edit->viewport()->grab().toImage().copy(TopRow);
            EXPECT_FALSE(Coloured == Plain);
        }
    }
    EXPECT_GT(Seen, 0) << "no font size placed the top line above the view: nothing was tested";
}

} // namespace
