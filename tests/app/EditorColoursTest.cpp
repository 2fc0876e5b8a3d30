// The SQL editor's colours as the real widget paints them, read from grabbed images.
#include "ColorMemo.h"
#include "DBGrid.h"
#include "MemoEdit.h"
#include "ShownForm.h"
#include "SqlRules.h"
#include "Unit_SQLZugriff.h"

#include <QImage>
#include <QTest>

#include <algorithm>
#include <string>

namespace {

enum class TInk { None, Black, Blue, Navy, Green, Red, Mixed };

const char* Name(TInk I) {
    switch (I) {
    case TInk::None: return "none";
    case TInk::Black: return "black";
    case TInk::Blue: return "blue";
    case TInk::Navy: return "navy";
    case TInk::Green: return "green";
    case TInk::Red: return "red";
    default: return "mixed";
    }
}

// Anti-aliased glyphs blend their colour with the white background channel by channel, so
// every glyph pixel of one colour keeps that colour's channel pattern: blue (a, a, 255), navy
// (a, a, b > a), green (a, g > a, a), red (255, a, a), black (a, a, a).
TInk PatternOf(QRgb P) {
    const int R = qRed(P), G = qGreen(P), B = qBlue(P);
    auto Near = [](int X, int Y) { return std::abs(X - Y) <= 2; };
    if (Near(R, G) && Near(G, B)) return TInk::Black;
    if (Near(R, G) && B >= 253) return TInk::Blue;
    if (Near(R, G) && B > R + 8) return TInk::Navy;
    if (Near(R, B) && G > R + 8) return TInk::Green;
    if (Near(G, B) && R >= 253) return TInk::Red;
    return TInk::Mixed;
}

// The one colour of the glyph pixels in R, None without any, Mixed for more than one.
TInk InkOf(const QImage& Image, QRect R) {
    R = R.intersected(Image.rect());
    TInk Found = TInk::None;
    for (int Y = R.top(); Y <= R.bottom(); ++Y)
        for (int X = R.left(); X <= R.right(); ++X) {
            const QRgb P = Image.pixel(X, Y);
            // The faintest edge pixels are too pale to show a pattern.
            if (std::min({qRed(P), qGreen(P), qBlue(P)}) > 235) continue;
            const TInk I = PatternOf(P);
            // A faint edge pixel of a blue or navy glyph can read as grey; the darker decide.
            if (I == TInk::Black && qRed(P) > 200 && Found != TInk::None) continue;
            if (Found == TInk::None || (Found == TInk::Black && qRed(P) <= 200))
                Found = I;
            else if (I != Found && !(I == TInk::Black && qRed(P) > 200))
                return TInk::Mixed;
        }
    return Found;
}

class EditorColours : public ShownForm {
protected:
    TMemoEdit& Edit() { return *Form->MemoSQLEdit; }
    void SetText(const std::string& Text) {
        Form->DBGrid1->setFocus(); // no caret in the images
        Form->MemoSQL->SetText(Text);
        Edit().SetSel(0, 0);
        Edit().ScrollToLine(0);
    }
    QImage Grab() {
        return Edit().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The cells of the characters [Start, End), which lie on one line.
    QRect Cells(int Start, int End) {
        const TSmallPoint A = Edit().PosFromChar(Start);
        const TSmallPoint B = Edit().PosFromChar(End - 1);
        const int Right = B.X + Edit().Canvas().TextWidth(Edit().TextRange(End - 1, End));
        return QRect(QPoint(A.X, A.Y), QPoint(Right - 1, A.Y + Edit().RowRect(A.Y).height() - 1));
    }
    TInk Ink(const QImage& I, const std::string& Text, const std::string& Word, int Nth = 0) {
        size_t At = Text.find(Word);
        while (Nth-- > 0) At = Text.find(Word, At + 1);
        return InkOf(I, Cells(int(At), int(At + Word.size())));
    }
};

TEST_F(EditorColours, TheFourRulesOnScreen) {
    const std::string Text = "select * from t where a in (1, 2) and \"from x and y\" or @ x 'a'";
    SetText(Text);
    const QImage I = Grab();
    struct Case {
        const char* Word;
        int Nth;
        TInk Ink;
    } const Cases[] = {
        {"select", 0, TInk::Blue}, {"from", 0, TInk::Blue},   {"where", 0, TInk::Blue},
        {"in", 0, TInk::Navy},     {"and", 0, TInk::Navy},    {"\"from x", 0, TInk::Green},
        {"and", 1, TInk::Navy},    {"y\"", 0, TInk::Green},   {"or", 0, TInk::Navy},
        {"@", 0, TInk::Red},       {"* ", 0, TInk::Black},    {" t ", 0, TInk::Black},
        {"'", 0, TInk::Black},     {"(1, 2)", 0, TInk::Black}};
    for (const auto& C : Cases)
        EXPECT_STREQ(Name(Ink(I, Text, C.Word, C.Nth)), Name(C.Ink)) << C.Word << " #" << C.Nth;
}

TEST_F(EditorColours, ARegionWhoseOpeningQuoteIsScrolledOut) {
    std::string Text = "a \"b\r\n";
    for (int I = 0; I < 6; ++I) Text += "select\r\n";
    Text += "c\" d \"e\r\n";
    for (int I = 0; I < 40; ++I) Text += "x\r\n";
    SetText(Text);
    const int Select = int(Text.find("select")) + 4 * 8; // on line 5
    const int Close = int(Text.find("c\""));
    const QImage Top = Grab();
    EXPECT_STREQ(Name(InkOf(Top, Cells(Select, Select + 6))), "green");
    EXPECT_STREQ(Name(InkOf(Top, Cells(Close, Close + 2))), "green");
    EXPECT_STREQ(Name(InkOf(Top, Cells(Close + 2, Close + 7))), "black");
    Edit().ScrollToLine(3);
    const QImage Scrolled = Grab();
    EXPECT_STREQ(Name(InkOf(Scrolled, Cells(Select, Select + 6))), "blue");
    EXPECT_STREQ(Name(InkOf(Scrolled, Cells(Close, Close + 1))), "black");
    EXPECT_STREQ(Name(InkOf(Scrolled, Cells(Close + 1, Close + 6))), "green");
}

TEST_F(EditorColours, SelectedTextKeepsTheSelectionColours) {
    const std::string Text = "select \"x\" in t";
    SetText(Text);
    Edit().SetSel(3, 8); // "ect \"x\" "
    const QImage Coloured = Grab();
    const QRect Selected = Cells(3, 11);
    TDrawRules None(nullptr);
    Form->MemoSQL->SetColorRules(None);
    const QImage Plain = Grab();
    SetSqlColorRules(*Form->MemoSQL);
    EXPECT_EQ(Coloured.copy(Selected), Plain.copy(Selected));
    EXPECT_STREQ(Name(InkOf(Coloured, Cells(0, 3))), "blue"); // the unselected half of "select"
    EXPECT_STREQ(Name(InkOf(Coloured, Cells(11, 13))), "navy");
}

} // namespace
