// The colour memo on the Qt edit, driven by real key and mouse events.
#include "ColorMemo.h"
#include "EditFixture.h"
#include "ScreenCursor.h"

#include <QClipboard>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Collects the regions painted on the widget it filters.
struct TPaintSpy : QObject {
    QRegion Painted;
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint) Painted += static_cast<QPaintEvent*>(E)->region();
        return false;
    }
};

struct TOwner : TComponent {
    bool IsWindowed() const override { return true; }
};

// What the window shows of the edit's viewport: what the paints so far left there.
QImage ShownOnScreen(TMemoEdit& Edit) {
    QWidget* V = Edit.viewport();
    const QPoint At = V->mapTo(&Edit, QPoint(0, 0));
    return Edit.screen()
        ->grabWindow(Edit.winId(), At.x(), At.y(), V->width(), V->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The viewport painted whole, off the screen.
QImage WholeRepaint(TMemoEdit& Edit) {
    return Edit.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A caret that blinks between two pictures would tell them apart.
struct TSteadyCaret {
    int Was = QApplication::cursorFlashTime();
    TSteadyCaret() { QApplication::setCursorFlashTime(0); }
    ~TSteadyCaret() { QApplication::setCursorFlashTime(Was); }
};

// A colour memo that logs its colour passes and the user's events, in order:
//   "pass" (all visible lines), "pass line" (the caret's line only), "KeyDown 37", ...
// Passes run by the paint hook are not logged: they follow every platform paint.
struct TLoggedMemo : TColorMemo {
    TLoggedMemo(TComponent* Owner, IMemoBackend& Edit) : TColorMemo(Owner, Edit) {
        ColorRules().AddRule()->KeyDrawingType = dtKeyShow;
        ColorRules().Items(0)->KeywordsLines().Add("SELECT");
        OnKeyDown = [this](TObject*, unsigned short& Key, TShift) {
            Log.push_back("KeyDown " + std::to_string(Key));
        };
        OnKeyUp = [this](TObject*, unsigned short& Key, TShift) {
            Log.push_back("KeyUp " + std::to_string(Key));
        };
        OnMouseDown = [this](TObject*, TMouseButton, TShift, int, int) {
            Log.push_back("MouseDown");
        };
        OnMouseUp = [this](TObject*, TMouseButton, TShift, int, int) { Log.push_back("MouseUp"); };
        OnChange = [this](TObject*) { Log.push_back("Change"); };
        OnVScroll = [this](TObject*) {
            Log.push_back("VScroll " + std::to_string(Backend().FirstVisibleLine()));
        };
    }
    void PaintWindow(TCanvas& DC) override {
        InHook = true;
        TColorMemo::PaintWindow(DC);
        InHook = false;
    }
    void PaintColors(TObject* Sender, bool CurrentLineOnly) override {
        if (!InHook) Log.push_back(CurrentLineOnly ? "pass line" : "pass");
        TColorMemo::PaintColors(Sender, CurrentLineOnly);
    }
    std::string Take() {
        std::string S;
        for (auto& L : Log) S += (S.empty() ? "" : ", ") + L;
        Log.clear();
        return S;
    }
    std::vector<std::string> Log;
    bool InHook = false;
};

struct MemoOnQt : ::testing::Test {
    std::unique_ptr<TMemoEdit> Edit = NewEdit(20, 6);
    TOwner Owner;
    TLoggedMemo Memo{&Owner, *Edit};
    void SetUp() override { Edit->setFocus(); }
    // One key event as the window system delivers it (QTest would add modifier key events).
    void SendKey(QEvent::Type Type, Qt::Key Key, Qt::KeyboardModifiers Mods) {
        QString Text;
        if (Key >= Qt::Key_A && Key <= Qt::Key_Z && !(Mods & Qt::ControlModifier))
            Text = QChar(char16_t('a' + (Key - Qt::Key_A)));
        QKeyEvent E(Type, Key, Mods, Text);
        QApplication::sendEvent(Edit.get(), &E);
    }
    void SendMouse(QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Buttons,
                   Qt::KeyboardModifiers Mods, QPoint P) {
        QWidget* V = Edit->viewport();
        QMouseEvent E(Type, QPointF(P), V->mapToGlobal(QPointF(P)), Button, Buttons, Mods);
        QApplication::sendEvent(V, &E);
    }
    void Click(Qt::MouseButton B, Qt::KeyboardModifiers Mods, QPoint P, bool Double = false) {
        SendMouse(Double ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, B, B, Mods, P);
        SendMouse(QEvent::MouseButtonRelease, B, Qt::NoButton, Mods, P);
    }
    QPoint PointOf(int Char) const {
        const TSmallPoint P = Edit->PosFromChar(Char);
        return {P.X + 2, P.Y + 3};
    }
};

TEST_F(MemoOnQt, NavigationKeysCollapseTheSelectionAtItsEnd) {
    struct Case {
        const char* Name;
        int Anchor, Caret; // the selection "bcd", made from either end
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        int SelStart, SelLength;
        const char* Log;
    } const Cases[] = {
        {"Left", 1, 4, Qt::Key_Left, Qt::NoModifier, 3, 0, "pass, KeyDown 37"},
        {"Left, made backwards", 4, 1, Qt::Key_Left, Qt::NoModifier, 3, 0, "pass, KeyDown 37"},
        {"Right", 4, 1, Qt::Key_Right, Qt::NoModifier, 5, 0, "pass, KeyDown 39"},
        {"Home", 1, 4, Qt::Key_Home, Qt::NoModifier, 0, 0, "pass, KeyDown 36"},
        {"Shift+Left shrinks", 1, 4, Qt::Key_Left, Qt::ShiftModifier, 1, 2, "KeyDown 37"},
        {"Shift+Left extends", 4, 1, Qt::Key_Left, Qt::ShiftModifier, 0, 4, "KeyDown 37"},
        {"Ctrl+Right", 1, 4, Qt::Key_Right, Qt::ControlModifier, 6, 0, "KeyDown 39"},
        {"a letter replaces", 1, 4, Qt::Key_X, Qt::NoModifier, 2, 0, "KeyDown 88, Change, pass"},
        {"Delete deletes", 1, 4, Qt::Key_Delete, Qt::NoModifier, 1, 0, "KeyDown 46, Change, pass"},
    };
    for (const auto& C : Cases) {
        Edit->SetText("abcdef");
        QTextCursor Cur = Edit->textCursor();
        Cur.setPosition(C.Anchor);
        Cur.setPosition(C.Caret, QTextCursor::KeepAnchor);
        Edit->setTextCursor(Cur);
        Memo.Log.clear();
        SendKey(QEvent::KeyPress, C.Key, C.Mods);
        EXPECT_EQ(Memo.Take(), C.Log) << C.Name;
        EXPECT_EQ(Edit->SelStart(), C.SelStart) << C.Name;
        EXPECT_EQ(Edit->SelLength(), C.SelLength) << C.Name;
        SendKey(QEvent::KeyRelease, C.Key, C.Mods);
    }
}

TEST_F(MemoOnQt, ATypedCharacterRepaintsOnlyItsLine) {
    Edit->SetText("select a\r\nfrom t");
    Edit->SetSel(8, 0);
    QTest::keyClick(Edit.get(), Qt::Key_B); // the first tracked change repaints everything
    Memo.Log.clear();
    struct Step {
        Qt::Key Key;
        const char* Log;
    } const Steps[] = {
        {Qt::Key_C, "KeyDown 67, Change, pass line, KeyUp 67"},
        {Qt::Key_D, "KeyDown 68, Change, pass line, KeyUp 68"},
        {Qt::Key_Return, "KeyDown 13, Change, pass, KeyUp 13"},
        {Qt::Key_E, "KeyDown 69, Change, pass line, KeyUp 69"},
        {Qt::Key_Backspace, "KeyDown 8, Change, pass, KeyUp 8"},
        {Qt::Key_Backspace, "KeyDown 8, Change, pass, KeyUp 8"}, // joins the lines
    };
    for (const auto& S : Steps) {
        QTest::keyClick(Edit.get(), S.Key);
        EXPECT_EQ(Memo.Take(), S.Log) << S.Key;
    }
    EXPECT_EQ(Memo.Text(), "select abcd\r\nfrom t");

    // A text ending with a line break: the first character of the new last line adds a line.
    Edit->SetText("x\r\n");
    Edit->SetSel(3, 0);
    Memo.Log.clear();
    QTest::keyClick(Edit.get(), Qt::Key_Y);
    QTest::keyClick(Edit.get(), Qt::Key_Z);
    EXPECT_EQ(Memo.Take(), "KeyDown 89, Change, pass, KeyUp 89, KeyDown 90, Change, pass line, "
                           "KeyUp 90");
    EXPECT_EQ(Memo.LastLineCount(), 2);
    EXPECT_EQ(Memo.LastTextEnd(), 5);
}

// On a text the edit has not laid out yet (the background slices run only between some keys)
// every keystroke repaints as the change test computed on the whole layout says: the line
// count of an edit that laid the text out whole, the end of its last counted line.
TEST_F(MemoOnQt, KeystrokesOnATextNotLaidOutRepaintAsTheWholeLayoutSays) {
    std::string Text;
    for (int I = 0; I < 300; ++I) Text += I % 3 ? "select a\r\n" : "where c in (1, 2) and d\r\n";
    auto Expected = [&](int& Lines, int& End) {
        std::unique_ptr<TMemoEdit> Whole = NewEdit(20, 6);
        TMemo Plain(&Owner, *Whole);
        Whole->SetText(Memo.Text());
        const int N = Plain.Lines().Count();
        const int S = N > 0 ? Whole->LineIndex(N - 1) : 0;
        const int E = N > 0 ? S + Whole->LineLength(S) : 0;
        const bool LineOnly = N == Lines && E == End + 1;
        Lines = N, End = E;
        return LineOnly ? "pass line" : "pass";
    };
    struct TStep {
        const char* Name;
        int At; // caret position, -1: where it is
        Qt::Key Key;
        bool Idle;      // background slices run before the key
        int Length = 0; // selected from At
    } const Steps[] = {
        {"first letter", 3000, Qt::Key_X, false},
        {"second letter", -1, Qt::Key_Y, false},
        {"a letter at the end of a full line", 20, Qt::Key_E, false},
        {"the next one wraps", -1, Qt::Key_F, false},
        {"Backspace unwraps", -1, Qt::Key_Backspace, false},
        {"a letter after slices", -1, Qt::Key_G, true},
        {"Return splits", 200, Qt::Key_Return, false},
        {"a letter on the new line", -1, Qt::Key_H, false},
        {"Backspace twice joins", -1, Qt::Key_Backspace, false},
        {"", -1, Qt::Key_Backspace, false},
        {"Delete joins with a line not laid out", 2500, Qt::Key_Delete, false},
        {"a letter deep down", 2000, Qt::Key_I, true},
        {"the end of the text", 100000, Qt::Key_J, false},
        {"a letter after the last break", -1, Qt::Key_Return, false},
        {"", -1, Qt::Key_K, false},
        {"", -1, Qt::Key_L, false},
        {"everything removed", 0, Qt::Key_Backspace, false, 1 << 20},
        {"the first letter of an empty text", -1, Qt::Key_M, false},
    };
    Memo.Loading = true;
    Edit->SetText(Text);
    Memo.Loading = false;
    int Lines = 0, End = 0;
    for (const TStep& S : Steps) {
        SCOPED_TRACE(S.Name);
        if (S.At >= 0) Edit->SetSel(S.At, S.Length);
        if (S.Idle) QTest::qWait(50); // the background layout waits a frame, then runs
        Memo.Log.clear();
        QTest::keyClick(Edit.get(), S.Key);
        // The change's own pass follows it; a scroll to the caret may add its own.
        const auto Change = std::find(Memo.Log.begin(), Memo.Log.end(), "Change");
        ASSERT_TRUE(Change != Memo.Log.end() && Change + 1 != Memo.Log.end());
        EXPECT_EQ(Change[1], Expected(Lines, End));
        EXPECT_EQ(Memo.LastTextEnd(), End);
    }
    EXPECT_EQ(Memo.LastLineCount(), Lines);
}

// The letter typed after a width change does not wait for the whole text to be wrapped anew and
// counted: it repaints every visible line, as for a re-wrap that changes the count. The count it
// leaves is still that of the new wrap.
TEST_F(MemoOnQt, ALetterAfterAWidthChangeLeavesTheRestOfTheLayoutForLater) {
    std::string Text;
    for (int I = 0; I < 3000; ++I) Text += "where c in (1, 2) and d\r\n";
    Memo.Loading = true;
    Edit->SetText(Text);
    Memo.Loading = false;
    Edit->SetSel(30, 0);
    QTest::keyClick(Edit.get(), Qt::Key_X);
    Edit->resize(Edit->width() + 40, Edit->height()); // the lines no longer wrap
    Memo.Log.clear();
    QTest::keyClick(Edit.get(), Qt::Key_Y);
    EXPECT_EQ(Memo.Take(), "KeyDown 89, Change, pass, KeyUp 89");
    EXPECT_EQ(Edit->document()->findBlockByNumber(1500).layout()->lineCount(), 0);
    EXPECT_EQ(Memo.LastLineCount(), Memo.Lines().Count());
    EXPECT_EQ(Memo.LastLineCount(), 3000);
}

TEST_F(MemoOnQt, ShiftReleaseAndMouseButtons) {
    Edit->SetText("select a\r\nfrom t\r\nwhere b");
    Edit->SetSel(0, 0);
    Memo.Log.clear();
    SendKey(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    SendKey(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
    SendKey(QEvent::KeyRelease, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Edit->SelLength(), 10); // a line selected
    SendKey(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(Memo.Take(), "KeyDown 16, KeyDown 40, KeyUp 40, pass, KeyUp 16");
    // Shift released while Ctrl is still held: no repaint.
    SendKey(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(Memo.Take(), "KeyUp 16");

    const QPoint P = PointOf(3);
    struct Case {
        const char* Name;
        Qt::MouseButton Button;
        Qt::KeyboardModifiers Mods;
        bool Double;
        const char* Log;
    } const Cases[] = {
        {"left click", Qt::LeftButton, {}, false, "pass, MouseDown, pass, MouseUp"},
        {"shift+left click", Qt::LeftButton, Qt::ShiftModifier, false, "MouseDown, pass, MouseUp"},
        {"ctrl+left click", Qt::LeftButton, Qt::ControlModifier, false, "MouseDown, pass, MouseUp"},
        {"right click", Qt::RightButton, {}, false, "MouseDown, MouseUp"},
        {"second press of a double-click", Qt::LeftButton, {}, true, "MouseDown, pass, MouseUp"},
    };
    for (const auto& C : Cases) {
        Memo.Log.clear();
        Click(C.Button, C.Mods, P, C.Double);
        EXPECT_EQ(Memo.Take(), C.Log) << C.Name;
    }
}

TEST_F(MemoOnQt, ScrollRaisesItsEventAfterScrollingAndBeforeTheRepaint) {
    std::string Text;
    for (int I = 0; I < 40; ++I) Text += "line " + std::to_string(I) + "\r\n";
    Edit->SetText(Text);
    Edit->SetSel(0, 0);
    Memo.Log.clear();
    QWheelEvent Wheel(QPointF(10, 10), Edit->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Edit->viewport(), &Wheel);
    const int Top = Edit->FirstVisibleLine();
    EXPECT_GT(Top, 0);
    EXPECT_EQ(Memo.Take(), "VScroll " + std::to_string(Top) + ", pass");
    // Moving the caret below the view scrolls too.
    QTest::keyClick(Edit.get(), Qt::Key_End, Qt::ControlModifier);
    const std::string Log = Memo.Take();
    EXPECT_NE(Log.find("VScroll"), std::string::npos) << Log << " " << Edit->FirstVisibleLine();
    // Setting the first line for a test is no scroll message.
    Edit->ScrollToLine(3);
    EXPECT_EQ(Memo.Take(), "");
    EXPECT_EQ(Edit->FirstVisibleLine(), 3);
}

TEST_F(MemoOnQt, AKeyHandlerThatClearsTheKeySuppressesIt) {
    Edit->SetText("abc");
    Edit->SetSel(3, 0);
    Memo.OnKeyDown = [](TObject*, unsigned short& Key, TShift) {
        if (Key == 'X') Key = 0;
    };
    QTest::keyClicks(Edit.get(), "xy");
    EXPECT_EQ(Memo.Text(), "abcy");
    // Shift+Return breaks the line for real (no U+2028 inside the paragraph).
    QTest::keyClick(Edit.get(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Memo.Text(), "abcy\r\n");
}

TEST_F(MemoOnQt, LoadingDoesNotTrackChanges) {
    Memo.Loading = true;
    Edit->SetText("select 1");
    EXPECT_EQ(Memo.Take(), "Change");
    EXPECT_EQ(Memo.LastLineCount(), 0);
    Memo.Loading = false;
}

TEST_F(MemoOnQt, PropertiesReachTheWidget) {
    TFont F = Memo.Font();
    F.Height = -20;
    Memo.SetFont(F);
    EXPECT_EQ(QFontInfo(Edit->font()).pixelSize(), 20);
    EXPECT_EQ(Edit->font().hintingPreference(), QFont::PreferFullHinting);
    Memo.SetColor(clYellow);
    EXPECT_EQ(Edit->palette().color(QPalette::Base), QColor(255, 255, 0));
    Memo.SetWantTabs(true);
    EXPECT_FALSE(Edit->tabChangesFocus());
    Memo.SetEnabled(false);
    EXPECT_FALSE(Edit->isEnabled());
    Memo.SetVisible(false);
    EXPECT_TRUE(Edit->isHidden());
    Memo.SetCursor(1);
    ASSERT_NE(ScreenCursor(1), nullptr);
    EXPECT_EQ(Edit->viewport()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(Edit->viewport()->cursor().hotSpot(), QPoint(13, 9));
    Memo.SetCursor(0);
    EXPECT_EQ(Edit->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(MemoOnQt, HoverAndClickOnAHotSpot) {
    Memo.HotSpot().Active = true;
    Edit->SetText("gh\x1ekm\x1fpq");
    std::vector<std::string> Clicks;
    Memo.OnHotSpotClick = [&](TObject*, std::string_view SRC) { Clicks.emplace_back(SRC); };
    QWidget* V = Edit->viewport();
    QTest::mouseMove(V, PointOf(3));
    EXPECT_EQ(Memo.Cursor(), 1);
    EXPECT_EQ(V->cursor().shape(), Qt::BitmapCursor);
    Click(Qt::RightButton, {}, PointOf(4));
    EXPECT_EQ(Clicks, std::vector<std::string>{"km"});
    QTest::mouseMove(V, PointOf(0));
    EXPECT_EQ(Memo.Cursor(), 0);
    EXPECT_EQ(V->cursor().shape(), Qt::IBeamCursor);
    // Below the last line: read as that line, never an error.
    QTest::mouseMove(V, QPoint(5, V->height() - 2));
    EXPECT_EQ(Memo.Cursor(), 0);
}

} // namespace

namespace {

// A run drawn over the edit's own text must be the edit's rendering: same glyphs, same
// positions (tabs included), same anti-aliasing, whatever the characters.
TEST(RunDrawingOnQt, OverdrawnRunIsTheToolkitsOwnRendering) {
    // Tabs and characters outside the code page on one line; a region across a wrap and a line
    // break, its pieces placed row by row.
    const char* const OneLine = "ab \"x\xE2\x86\x92\xE2\x82\xAC\t\xC3\xA4y\"\tz \"\xE2\x89\xA4\"";
    const char* const Across = "ab \"a region long enough to wrap at the edge, \xE2\x82\xAC "
                               "\xE2\x86\x92 and more\r\ninto the next line\" z";
    // Hebrew and Arabic words inside a run: its cells are not one stretch on screen.
    const char* const Bidi = "ab \"x \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12 y "
                             "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 z\" w";
    struct Case {
        const char* Name;
        TColor Color;     // of the run
        const char* Rule; // colours the quoted region
        const char* Text;
        int Runs, Lines; // at least that many lines
    } const Cases[] = {
        {"black over black", clBlack, "\";\";000000", OneLine, 2, 1},
        {"blue over blue", clBlue, "\";\";0000FF", OneLine, 2, 1},
        {"blue across rows", clBlue, "\";\";0000FF", Across, 1, 3},
        {"right to left inside", clBlue, "\";\";0000FF", Bidi, 1, 1},
    };
    for (const auto& C : Cases) {
        auto Edit = NewEdit(40, 4);
        TOwner Owner;
        TColorMemo Memo(&Owner, *Edit);
        Memo.SetFont(Memo.Font());
        TFont F = Memo.Font();
        F.Color = C.Color;
        Memo.SetFont(F); // the toolkit paints all text in the run's colour
        Edit->SetText(C.Text);
        ASSERT_GE(Edit->LineCount(), C.Lines) << C.Name;
        const QImage Plain = Edit->viewport()->grab().toImage();
        TColorRule& R = *Memo.ColorRules().AddRule();
        R.SetKeyBegEndLst(TStringList(C.Rule));
        const QImage Coloured = Edit->viewport()->grab().toImage();
        // The pass did draw: the same runs in another colour change the image.
        R.SetKeyBegEndLst(TStringList("\";\";FF0000"));
        const QImage Red = Edit->viewport()->grab().toImage();
        EXPECT_EQ(Memo.RunCount(), C.Runs) << C.Name;
        EXPECT_TRUE(Coloured == Plain) << C.Name;
        EXPECT_FALSE(Red == Plain) << C.Name;
    }
}

// Combining marks, drawn over in the colour the edit drew them in: a run's fill and glyphs stay
// in its own row (some fonts place accents on letters without a precomposed form a row up, over
// the line above), and a mark after a keyword's last letter is drawn with that letter.
TEST(RunDrawingOnQt, CombiningMarksNeitherEraseTheLineAboveNorGetLost) {
    struct TCase {
        const char* Name;
        bool Keyword; // a keyword rule, else a quoted region
        const char* Text;
    } const Cases[] = {
        {"marks inside a region below a line", false,
         "select\r\n\"x\xCC\x81 q\xCC\x80 z\xCC\x82 w\xCC\x88 "
         "a\xCC\x81\xCC\x88\xCC\x80\xCC\x82\xCC\x83\""},
        {"a mark after a keyword", true, "x\r\nselect\xCC\x81 a"},
        {"stacked marks after a keyword", true, "x\r\nselect\xCC\x88\xCC\x81\xCC\x80 a"},
    };
    // The window's proportional font, where the marks go astray, and the fixed one.
    const struct {
        const char* Name;
        int Pixels;
    } Fonts[] = {{"", 13}, {"MS Sans Serif", 11}, {"MS Sans Serif", 13}, {"MS Sans Serif", 16}};
    for (const auto& Font : Fonts) {
        for (const TCase& C : Cases) {
            SCOPED_TRACE(std::string(C.Name) + ", " + Font.Name + " " +
                         std::to_string(Font.Pixels));
            auto Edit = NewEdit(40, 4);
            TOwner Owner;
            TColorMemo Memo(&Owner, *Edit);
            TFont F = Memo.Font();
            if (*Font.Name) F.Name = Font.Name;
            F.Height = -Font.Pixels;
            F.Color = clBlue; // the toolkit paints all text in the run's colour
            Memo.SetFont(F);
            Edit->SetText(C.Text);
            const QImage Plain = Edit->viewport()->grab().toImage();
            TColorRule& R = *Memo.ColorRules().AddRule();
            R.DefKeyColor = clBlue;
            if (C.Keyword) {
                R.KeyDrawingType = dtKeyShow;
                R.SetKeywords(TStringList("SELECT"));
            } else {
                R.SetKeyBegEndLst(TStringList("\";\";0000FF"));
            }
            const QImage Coloured = Edit->viewport()->grab().toImage();
            ASSERT_GT(Memo.RunCount(), 0);
            EXPECT_TRUE(Coloured == Plain);
        }
    }
}

// The paint hook binds the paint's canvas: a pass inside it draws there, a pass outside it
// asks for a repaint of the lines whose drawing it changes, and of no other.
TEST(RunDrawingOnQt, APassOutsideThePaintInvalidatesTheLinesItChanges) {
    auto Edit = NewEdit(20, 6);
    TOwner Owner;
    TColorMemo Memo(&Owner, *Edit);
    Memo.ColorRules().AddRule()->KeyDrawingType = dtKeyShow;
    Memo.ColorRules().Items(0)->SetKeywords(TStringList("SELECT"));
    Edit->SetText("x\r\nselect\r\ny");
    QApplication::processEvents();
    TPaintSpy Spy;
    Edit->viewport()->installEventFilter(&Spy);
    const int Y = Edit->LineTop(1), Below = Edit->LineTop(2);
    const QRect Row(0, Y, Edit->viewport()->width(), Below - Y);
    // Enabled decides whether "select" has a run: each switch changes that line alone.
    for (bool Enabled : {false, true}) {
        SCOPED_TRACE(Enabled ? "keyword back" : "keyword gone");
        Memo.ColorRules().Items(0)->Enabled = Enabled;
        Spy.Painted = QRegion();
        Memo.PaintColors(&Memo, false);
        QApplication::processEvents();
        EXPECT_TRUE(QRegion(Row).subtracted(Spy.Painted).isEmpty());
        EXPECT_FALSE(Spy.Painted.intersects(QRect(0, Below + 1, 1, 1))); // the line below
        EXPECT_TRUE(Edit->CaretVisible());
    }
    Spy.Painted = QRegion();
    Memo.PaintColors(&Memo, false); // nothing changed since
    QApplication::processEvents();
    EXPECT_TRUE(Spy.Painted.isEmpty());
}

// A partial repaint recolours what it repaints and leaves the rest: the window's pixels after
// it are those of a whole repaint, whichever rows the repainted area cuts.
TEST(RunDrawingOnQt, APartialRepaintKeepsEveryLinesColours) {
    auto Edit = NewEdit(20, 6);
    TOwner Owner;
    TColorMemo Memo(&Owner, *Edit);
    Memo.ColorRules().AddRule()->KeyDrawingType = dtKeyShow;
    Memo.ColorRules().Items(0)->SetKeywords(TStringList("SELECT"));
    Memo.ColorRules().Items(0)->DefKeyColor = clBlue;
    Memo.ColorRules().AddRule()->SetKeyBegEndLst(TStringList("\";\";FF0000"));
    Edit->SetText("select a\r\nx \"b\r\nselect c\r\nd\" e\r\nselect f\r\ng");
    QApplication::processEvents();
    QWidget* V = Edit->viewport();
    const auto Screen = [&] { return ShownOnScreen(*Edit); };
    const QImage Whole = WholeRepaint(*Edit);
    ASSERT_TRUE(Screen() == Whole);
    const auto Top = [&](int Line) { return Edit->LineTop(Line); };
    const QRect Areas[] = {
        {0, Top(2), V->width(), Top(3) - Top(2)},                      // one row inside the region
        {0, (Top(0) + Top(1)) / 2, V->width(), (Top(2) - Top(0)) / 2}, // halves of two rows
        {0, Top(3) - 1, V->width(), 2},                                // the edge between two rows
        {0, Top(4) + 3, V->width() / 2, 1},                            // a sliver
    };
    for (const QRect& R : Areas) {
        V->repaint(R);
        EXPECT_TRUE(Screen() == Whole) << R.y() << "+" << R.height();
    }
}

} // namespace

namespace {

// A pass outside the paint repaints only the rows whose drawing it changes, so the edit must
// know what every row of the screen shows: after edits, scrolls, partial repaints and grabs,
// the window's pixels are those of a whole repaint, and rows that did not change are left.
TEST(RunDrawingOnQt, RowsRepaintedAreThoseWhoseColoursChanged) {
    auto Edit = NewEdit(20, 12);
    TOwner Owner;
    TColorMemo Memo(&Owner, *Edit);
    TColorRule& Keywords = *Memo.ColorRules().AddRule();
    Keywords.KeyDrawingType = dtKeyShow;
    Keywords.SetKeywords(TStringList("SELECT"));
    Memo.ColorRules().AddRule()->SetKeyBegEndLst(TStringList("\";\";FF0000"));
    // Lines 0 to 5: two regions and a keyword between them; line 9 holds an unpaired quote.
    std::string Text = "\"\r\nselect a\r\n\"\r\nselect a\r\n\"\r\n\"\r\nb\r\nselect c\r\n"
                       "d e\r\nd \"e\r\n";
    for (int I = 0; I < 12; ++I) Text += I % 2 ? "select c\r\n" : "d e\r\n";
    Edit->SetText(Text);
    QApplication::processEvents();

    QWidget* V = Edit->viewport();
    TPaintSpy Spy;
    V->installEventFilter(&Spy);
    const auto Screen = [&] { return ShownOnScreen(*Edit); };
    const auto Key = [&](QEvent::Type Type, Qt::Key K, Qt::KeyboardModifiers Mods,
                         const QString& Text = {}) {
        QKeyEvent E(Type, K, Mods, Text);
        QApplication::sendEvent(Edit.get(), &E);
    };
    const auto Rows = [&](int First, int Last) {
        const int Y = Edit->LineTop(First);
        return QRect(0, Y, V->width(), Edit->LineTop(Last + 1) - Y);
    };
    const auto Caret = [&](int Line, int Column) {
        Edit->SetSel(Edit->LineIndex(Line) + Column, 0);
    };
    const auto Pass = [&] { Memo.PaintColors(&Memo, false); };
    const auto None = [] {};

    struct TStep {
        const char* Name;
        std::function<void()> Prepare, Do;
        int First, Last; // the only lines Do may repaint; none when First > Last; -1: any
    };
    const TStep Steps[] = {
        {"a quote typed with Shift on line 6 recolours the lines down to line 9",
         [&] { Caret(6, 0); },
         [&] {
             Key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
             Key(QEvent::KeyPress, Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"");
             Key(QEvent::KeyRelease, Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"");
             QApplication::processEvents();
             Key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);
         },
         6, 9},
        {"Backspace takes it back", None, [&] { QTest::keyClick(Edit.get(), Qt::Key_Backspace); },
         6, 9},
        {"Shift released again, nothing changed", None,
         [&] { Key(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier); }, 1, 0},
        {"a letter deleted on a line without runs", [&] { Caret(8, 3); },
         [&] { QTest::keyClick(Edit.get(), Qt::Key_Backspace); }, 8, 8},
        {"a line broken near the top moves the rest down", [&] { Caret(1, 6); },
         [&] { QTest::keyClick(Edit.get(), Qt::Key_Return); }, -1, -1},
        {"and joined again", None, [&] { QTest::keyClick(Edit.get(), Qt::Key_Backspace); }, -1, -1},
        // The pixels move with the scroll, and so must what the edit knows of each row: the
        // region now opens at the top line, and its second line looks like one the screen
        // showed there before the scroll.
        {"the view scrolled without a pass, then a pass", None,
         [&] {
             Edit->ScrollToLine(2);
             Pass();
         },
         -1, -1},
        {"scrolled back by the wheel", None,
         [&] {
             QWheelEvent Wheel(QPointF(10, 10), V->mapToGlobal(QPointF(10, 10)), QPoint(),
                               QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                               false);
             QApplication::sendEvent(V, &Wheel);
         },
         -1, -1},
        {"keywords off, part of a keyword's row repainted, then a pass", None,
         [&] {
             Keywords.Enabled = false;
             const QRect R = Rows(3, 3);
             V->repaint(R.adjusted(0, 0, -R.width() / 2, -R.height() / 2));
             Pass();
         },
         -1, -1},
        {"keywords on, the view grabbed, then a pass", None,
         [&] {
             Keywords.Enabled = true;
             (void)V->grab();
             Pass();
         },
         -1, -1},
    };
    for (const TStep& S : Steps) {
        SCOPED_TRACE(S.Name);
        S.Prepare();
        QApplication::processEvents();
        Spy.Painted = QRegion();
        S.Do();
        QApplication::processEvents();
        if (S.First >= 0 && S.First > S.Last) {
            EXPECT_TRUE(Spy.Painted.isEmpty());
        }
        if (S.First >= 0 && S.First <= S.Last) {
            EXPECT_FALSE(Spy.Painted.isEmpty());
            // The edit's own repaint of a line reaches a pixel beyond it.
            EXPECT_TRUE(
                Spy.Painted.subtracted(Rows(S.First, S.Last).adjusted(0, -1, 0, 1)).isEmpty());
        }
        const QImage Whole = WholeRepaint(*Edit);
        ASSERT_TRUE(Screen() == Whole);
    }
}

} // namespace

namespace {

// Whatever the edits, the rows the edit repainted and those it left must together show what a
// whole repaint shows: a row left with its old colours, or colours drawn at a wrong place,
// differs from it.
TEST(RunDrawingOnQt, AfterEveryEditTheScreenIsAWholeRepaint) {
    auto Edit = NewEdit(24, 10);
    TOwner Owner;
    TColorMemo Memo(&Owner, *Edit);
    TColorRule& Keywords = *Memo.ColorRules().AddRule();
    Keywords.KeyDrawingType = dtKeyShow;
    Keywords.DefKeyColor = clBlue;
    Keywords.SetKeywords(TStringList("SELECT\nFROM\nWHERE"));
    Memo.ColorRules().AddRule()->SetKeyBegEndLst(TStringList("\";\";008000"));
    TColorRule& Ops = *Memo.ColorRules().AddRule();
    Ops.KeyDrawingType = dtKeyShow;
    Ops.DefKeyColor = clNavy;
    Ops.SetKeywords(TStringList("AND\nOR"));
    Memo.HotSpot().BeginChar = '[';
    Memo.HotSpot().EndChar = ']';
    Memo.HotSpot().Color = clRed;
    Memo.HotSpot().Active = true;
    std::string Text = "select a from t\r\nwhere \"x\ty\" and [hot] or b\r\n"
                       "select a long line that wraps twice at the edge of the view or not\r\n";
    for (int I = 0; I < 30; ++I)
        Text +=
            I % 3 ? "from t where a and \"b\" or c\r\n" : "select \"q\xD7\xA9\xD7\x9C z\" or x\r\n";
    const TSteadyCaret Steady;
    Edit->SetText(Text);
    QApplication::processEvents();
    Edit->setFocus();

    QWidget* V = Edit->viewport();
    const auto Screen = [&] { return ShownOnScreen(*Edit); };
    const auto Caret = [&](int Line, int Column) {
        Edit->SetSel(Edit->LineIndex(Line) + Column, 0);
    };
    // Typed as the window system delivers characters, then Shift released: one letter on one
    // line recolours that line alone until then.
    const auto Keys = [&](const QString& S) {
        for (QChar C : S) {
            for (QEvent::Type T : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent E(T, 0, Qt::NoModifier, QString(C));
                QApplication::sendEvent(Edit.get(), &E);
            }
        }
        QKeyEvent Shift(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
        QApplication::sendEvent(Edit.get(), &Shift);
    };
    const auto Key = [&](Qt::Key K, Qt::KeyboardModifiers M = Qt::NoModifier) {
        QTest::keyClick(Edit.get(), K, M);
    };
    const auto Wheel = [&](int Dy) {
        QWheelEvent W(QPointF(10, 10), V->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, Dy),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(V, &W);
    };
    struct TStep {
        const char* Name;
        std::function<void()> Do;
    } const Steps[] = {
        {"a quote opened at the top", [&] { Caret(0, 0), Keys("\""); }},
        {"and closed", [&] { Key(Qt::Key_Backspace); }},
        {"a line joined to the one above", [&] { Caret(2, 0), Key(Qt::Key_Backspace); }},
        {"broken again", [&] { Key(Qt::Key_Return); }},
        {"letters that re-wrap a paragraph", [&] { Caret(2, 3), Keys("xxxxxxxxxx"); }},
        {"and deleted",
         [&] {
             for (int I = 0; I < 10; ++I) Key(Qt::Key_Backspace);
         }},
        {"a selection across the view deleted",
         [&] {
             Caret(1, 4);
             Edit->SetSel(Edit->SelStart(), Edit->LineIndex(12) + 5 - Edit->SelStart());
             Key(Qt::Key_Delete);
         }},
        {"undone", [&] { Key(Qt::Key_Z, Qt::ControlModifier); }},
        {"redone", [&] { Key(Qt::Key_Y, Qt::ControlModifier); }},
        {"undone again", [&] { Key(Qt::Key_Z, Qt::ControlModifier); }},
        {"many lines pasted",
         [&] {
             QApplication::clipboard()->setText(
                 "\"a\nselect b\nc\" or d\nwhere e\nf\ng\nselect\n\"h\n");
             Caret(3, 2), Key(Qt::Key_V, Qt::ControlModifier);
         }},
        {"the paste undone", [&] { Key(Qt::Key_Z, Qt::ControlModifier); }},
        {"scrolled by the wheel while typing",
         [&] {
             Caret(4, 0);
             Keys("se");
             Wheel(-120);
             Keys("l");
             Wheel(120);
             Keys("\"");
         }},
        {"typed into the hot spot", [&] { Caret(1, 17), Keys("ab"); }},
        {"the hot spot closed early", [&] { Caret(1, 14), Keys("]"); }},
        {"a tab and an emoji in a quoted run",
         [&] { Caret(1, 8), Keys(QString::fromUtf8("\t\xF0\x9F\x98\x80")); }},
        {"right to left letters in a quoted run",
         [&] { Keys(QString::fromUtf8("\xD7\x90\xD7\x91")); }},
        {"the view made narrower", [&] { Edit->resize(Edit->width() - 30, Edit->height()); }},
        {"a letter after it", [&] { Caret(2, 1), Keys("y"); }},
        {"a larger font",
         [&] {
             TFont F = Memo.Font();
             F.Height = F.Height - 2;
             Memo.SetFont(F);
         }},
        {"a letter after it", [&] { Caret(3, 1), Keys("y"); }},
    };
    for (const TStep& S : Steps) {
        SCOPED_TRACE(S.Name);
        S.Do();
        for (int I = 0; I < 3; ++I) QApplication::processEvents();
        // A row cut by the bottom edge gets no colours, but keeps those scrolled into it.
        int Bottom = Edit->LineTop(Edit->FirstVisibleLine());
        for (int L = Edit->FirstVisibleLine(); Edit->LineTop(L + 1) <= V->height(); ++L) {
            if (Edit->LineTop(L + 1) == Bottom) break; // the last line's bottom
            Bottom = Edit->LineTop(L + 1);
        }
        const QRect Rows(0, 0, V->width(), Bottom);
        EXPECT_TRUE(Screen().copy(Rows) == WholeRepaint(*Edit).copy(Rows));
    }
}

} // namespace

namespace {

// Lines whose characters need a stand-in font of other metrics are taller than the pitch. The
// rows below them get their colours where they really are, after a partial repaint as after a
// whole one.
TEST(RunDrawingOnQt, RowsBelowTallerLinesGetTheirColours) {
    auto Edit = NewEdit(40, 30);
    TOwner Owner;
    TColorMemo Memo(&Owner, *Edit);
    TFont F = Memo.Font();
    F.Name = "MS Sans Serif"; // the window's font, which has neither CJK nor emoji
    F.Height = -13;
    Memo.SetFont(F);
    TColorRule& R = *Memo.ColorRules().AddRule();
    R.KeyDrawingType = dtKeyShow;
    R.DefKeyColor = clBlue;
    R.SetKeywords(TStringList("SELECT\nFROM\nWHERE"));
    // An underlined hot spot is drawn through TextOut, placed by the row too.
    Memo.HotSpot().BeginChar = '[';
    Memo.HotSpot().EndChar = ']';
    Memo.HotSpot().Color = clRed;
    Memo.HotSpot().Underlined = true;
    Memo.HotSpot().Active = true;
    std::string Text;
    for (int I = 0; I < 7; ++I) Text += "\xE6\x9F\xA5\xE8\xAF\xA2\xE6\x95\xB0\xE6\x8D\xAE\r\n";
    for (int I = 0; I < 7; ++I) Text += "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\r\n";
    for (int I = 0; I < 6; ++I) Text += "select " + std::to_string(I) + " from t where [a]\r\n";
    const TSteadyCaret Steady;
    Edit->SetText(Text);
    QApplication::processEvents();
    Edit->setFocus();
    for (int Line : {16, 19}) {
        SCOPED_TRACE(Line);
        Edit->SetSel(Edit->LineIndex(Line) + 8, 0);
        QTest::keyClick(Edit.get(), Qt::Key_X);
        for (int I = 0; I < 3; ++I) QApplication::processEvents();
        EXPECT_TRUE(ShownOnScreen(*Edit) == WholeRepaint(*Edit));
    }
}

} // namespace
