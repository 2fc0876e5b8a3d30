// Key event to the end of its repaint, in the real widget on Qt's offscreen platform: the SQL
// editor, the plain edit it is built on, and a regular-expression QSyntaxHighlighter colouring
// the same words and quoted regions. The variants alternate round by round, so the ratios to
// the plain edit hold up on a busy machine; a summary of them follows Google Benchmark's table.
//   typing_bench [--rounds=N] [benchmark flags]
#include "Application.h"
#include "Form.h"
#include "SqlScript.h"

#ifdef KL_TYPING_COLORMEMO
#include "ColorMemoSetup.h"
#endif

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The editors

enum class TVariant { ColorMemo, Plain, Highlighter };

const char* Name(TVariant V) {
    switch (V) {
    case TVariant::ColorMemo: return "colormemo";
    case TVariant::Plain: return "plain";
    case TVariant::Highlighter: return "highlighter";
    }
    return "?";
}

// The SQL editor's four rules as regular expressions; a later rule wins where they overlap.
class TRegexHighlighter : public QSyntaxHighlighter {
public:
    explicit TRegexHighlighter(QTextDocument* Doc) : QSyntaxHighlighter(Doc) {
        for (QRegularExpression* E : {&FKeywords, &FOperators, &FAt}) E->optimize();
        FBlue.setForeground(QColor(0, 0, 255));
        FGreen.setForeground(QColor(0, 128, 0));
        FRed.setForeground(QColor(255, 0, 0));
        FNavy.setForeground(QColor(0, 0, 128));
    }

protected:
    void highlightBlock(const QString& Text) override {
        Apply(Text, FKeywords, FBlue);
        // Quoted regions run across blocks: state 1 = the block starts inside one.
        qsizetype Start = previousBlockState() == 1 ? 0 : Text.indexOf(QChar('"'));
        qsizetype From = previousBlockState() == 1 ? 0 : Start + 1;
        setCurrentBlockState(0);
        while (Start >= 0) {
            const qsizetype End = Text.indexOf(QChar('"'), From);
            if (End < 0) {
                setFormat(int(Start), int(Text.size() - Start), FGreen);
                setCurrentBlockState(1);
                break;
            }
            setFormat(int(Start), int(End + 1 - Start), FGreen);
            Start = Text.indexOf(QChar('"'), End + 1);
            From = Start + 1;
        }
        Apply(Text, FAt, FRed);
        Apply(Text, FOperators, FNavy);
    }

private:
    void Apply(const QString& Text, const QRegularExpression& E, const QTextCharFormat& F) {
        for (auto It = E.globalMatch(Text); It.hasNext();) {
            const QRegularExpressionMatch M = It.next();
            setFormat(int(M.capturedStart()), int(M.capturedLength()), F);
        }
    }

    // "@" and the letters are word characters; digits are not.
    static constexpr QRegularExpression::PatternOption I =
        QRegularExpression::CaseInsensitiveOption;
    QRegularExpression FKeywords{
        QStringLiteral("(?<![@A-Za-z])(?:SELECT|FROM|WHERE|ORDER BY|GROUP BY|UNION|INNER|OUTER|"
                       "JOIN|INSERT|DISTINCT|HAVING|SET|UPDATE|DELETE)(?![@A-Za-z])"),
        I};
    QRegularExpression FOperators{
        QStringLiteral("(?<![@A-Za-z])(?:AND|OR|NOT|IN|BETWEEN|IS NULL|LIKE)(?![@A-Za-z])"), I};
    QRegularExpression FAt{QStringLiteral("(?<![@A-Za-z])@(?![@A-Za-z])")};
    QTextCharFormat FBlue, FGreen, FRed, FNavy;
};

// The main window's font, which its editor inherits.
QFont WindowFont() {
    QFont Font(QStringLiteral("MS Sans Serif"));
    Font.setPixelSize(11);
    return Font;
}

// Runs the event loop until it has nothing left to do: work an editor left for later (layout in
// background slices) must not be timed with another editor's keys. At most a minute.
void Settle() {
    const auto Deadline = TClock::now() + std::chrono::minutes(1);
    for (int Quiet = 0; Quiet < 3 && TClock::now() < Deadline;) {
        const auto T0 = TClock::now();
        QCoreApplication::processEvents();
        Quiet = TClock::now() - T0 < std::chrono::microseconds(500) ? Quiet + 1 : 0;
    }
}

// An editor alone on a shown form, as in the window; counts the paint events its viewport
// receives, so a measurement that ends without a paint is caught instead of timing nothing.
class TEditor : public QObject {
public:
    TEditor(TVariant V, const std::string& Text) : Variant(V), FForm(std::make_unique<TForm>()) {
        FForm->setFont(WindowFont());
#ifdef KL_TYPING_COLORMEMO
        if (V == TVariant::ColorMemo) {
            FColor = std::make_unique<TColorMemoSetup>(*FForm, Text);
            Edit = FColor->Edit();
        }
#endif
        if (!Edit) {
            Edit = new QPlainTextEdit(FForm.get());
            // As the SQL editor's own edit: wrap at the width, no scroll bars.
            Edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            Edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            Edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            Edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            Edit->setTabChangesFocus(true);
            FForm->setCentralWidget(Edit);
            Edit->setPlainText(QString::fromStdString(Text));
            if (V == TVariant::Highlighter)
                FHighlighter = std::make_unique<TRegexHighlighter>(Edit->document());
        }
        FForm->resize(640, 480);
        FForm->show();
        Edit->viewport()->installEventFilter(this);
        QCoreApplication::processEvents(); // the highlighter's first pass runs here
    }
    ~TEditor() override { Edit->viewport()->removeEventFilter(this); }

    // Only the editor under measurement is shown: whatever another one does in the event loop
    // would be timed with this one's keys.
    void Activate() {
        Settle();
        static TEditor* Shown = nullptr;
        if (Shown && Shown != this) Shown->FForm->hide();
        Shown = this;
        FForm->show();
        QApplication::setActiveWindow(FForm.get());
        Edit->setFocus();
        QCoreApplication::processEvents();
    }

    // Resizes the form and waits for the repaint; returns the milliseconds that took.
    double Resize(int Width) {
        const long Before = Paints;
        const auto T0 = TClock::now();
        FForm->resize(Width, 480);
        QCoreApplication::processEvents();
        const auto T1 = TClock::now();
        return Paints == Before ? -1 : std::chrono::duration<double, std::milli>(T1 - T0).count();
    }

    // Caret at a position; the view follows it (centred when asked).
    void PlaceCaret(int Position, bool Centre) {
        QTextCursor C = Edit->textCursor();
        C.setPosition(Position);
        Edit->setTextCursor(C);
        if (Centre) Edit->centerCursor();
        Edit->ensureCursorVisible();
        QCoreApplication::processEvents();
    }

    // Colour passes of the SQL editor since the last call; none for the others.
    void TakePasses(long& Full, long& CaretLine) {
        Full = CaretLine = 0;
#ifdef KL_TYPING_COLORMEMO
        if (FColor) FColor->TakePasses(Full, CaretLine);
#endif
    }

    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint) {
            ++Paints;
            const QSize View = Edit->viewport()->size();
            double Area = 0;
            for (const QRect& R : static_cast<QPaintEvent*>(E)->region())
                Area += double(R.width()) * R.height();
            Painted += Area / (double(View.width()) * View.height());
        }
        return false;
    }

    TVariant Variant;
    QPlainTextEdit* Edit = nullptr; // the form's child
    long Paints = 0;
    double Painted = 0; // in viewports

private:
    std::unique_ptr<TForm> FForm;
    std::unique_ptr<TRegexHighlighter> FHighlighter;
#ifdef KL_TYPING_COLORMEMO
    std::unique_ptr<TColorMemoSetup> FColor; // goes before the form that holds its edit
#endif
};

// ---------------------------------------------------------------------------------------------
// Keys

struct TKeyEvent {
    QEvent::Type Type;
    int Key;
    Qt::KeyboardModifiers Modifiers;
    QString Text;
};
using TKeystroke = std::vector<TKeyEvent>;

TKeystroke Typed(QChar C) {
    const int Key = C == ' '   ? int(Qt::Key_Space)
                    : C == '"' ? int(Qt::Key_QuoteDbl)
                               : int(Qt::Key_A) + (C.toLower().unicode() - 'a');
    const Qt::KeyboardModifiers M = C == '"' ? Qt::ShiftModifier : Qt::NoModifier;
    return {{QEvent::KeyPress, Key, M, QString(C)}, {QEvent::KeyRelease, Key, M, QString(C)}};
}

TKeystroke Plain(int Key) {
    return {{QEvent::KeyPress, Key, Qt::NoModifier, {}},
            {QEvent::KeyRelease, Key, Qt::NoModifier, {}}};
}

// Modifier down, key down and up with it, modifier up, as a keyboard delivers them.
TKeystroke Chord(int Modifier, Qt::KeyboardModifier Flag, int Key, const QString& Text = {}) {
    return {{QEvent::KeyPress, Modifier, Flag, {}},
            {QEvent::KeyPress, Key, Flag, Text},
            {QEvent::KeyRelease, Key, Flag, Text},
            {QEvent::KeyRelease, Modifier, Qt::NoModifier, {}}};
}

// A word typed and taken back at the caret: " and x", then six Backspaces. The text comes back
// to what it was, and "and" becomes an operator word on the way.
std::vector<TKeystroke> TypingCycle() {
    std::vector<TKeystroke> Keys;
    const QString Word = QStringLiteral(" and x");
    for (QChar C : Word) Keys.push_back(Typed(C));
    for (int I = 0; I < Word.size(); ++I) Keys.push_back(Plain(Qt::Key_Backspace));
    return Keys;
}

// Sends the keystroke's events, letting the event loop run after each as it would between a
// person's key press and release; returns the milliseconds to the end of the last repaint.
// Fails when no paint event reached the viewport.
double SendKeys(TEditor& E, const TKeystroke& Keys, std::string* Error) {
    const long Before = E.Paints;
    const auto T0 = TClock::now();
    for (const TKeyEvent& K : Keys) {
        QKeyEvent Event(K.Type, K.Key, K.Modifiers, K.Text);
        QCoreApplication::sendEvent(E.Edit, &Event);
        QCoreApplication::processEvents();
    }
    const auto T1 = TClock::now();
    if (E.Paints == Before && Error) *Error = "a keystroke ended without a paint event";
    return std::chrono::duration<double, std::milli>(T1 - T0).count();
}

// The measured keystrokes only, under a name a profile can collect alone:
//   valgrind --tool=callgrind --toggle-collect='*KeyToPaint*' typing_bench ...
[[gnu::noinline]] double KeyToPaint(TEditor& E, const TKeystroke& Keys, std::string* Error) {
    return SendKeys(E, Keys, Error);
}

// ---------------------------------------------------------------------------------------------
// Documents and scenes

enum class TDocument { OneMB, TenMB, LongParagraph };

const std::string& DocumentText(TDocument D) {
    static std::map<TDocument, std::string> Texts;
    auto It = Texts.find(D);
    if (It == Texts.end()) {
        std::string T = D == TDocument::OneMB   ? SqlScript(1 << 20)
                        : D == TDocument::TenMB ? SqlScript(10 << 20)
                                                : SqlScriptWithLongParagraph(100 << 10, 100);
        It = Texts.emplace(D, std::move(T)).first;
    }
    return It->second;
}

// One editor per variant and document, made on first use and kept for every round; cleared
// before the application object goes.
std::map<std::pair<TVariant, TDocument>, std::unique_ptr<TEditor>> Editors;

TEditor& EditorFor(TVariant V, TDocument D) {
    auto& Slot = Editors[{V, D}];
    if (!Slot) Slot = std::make_unique<TEditor>(V, DocumentText(D));
    return *Slot;
}

// The first block at or after the middle that starts a WHERE line: an ordinary place to type.
int MiddleWhereLineEnd(QTextDocument* Doc) {
    for (QTextBlock B = Doc->findBlockByNumber(Doc->blockCount() / 2); B.isValid(); B = B.next())
        if (B.text().startsWith(QStringLiteral("where "))) return B.position() + B.length() - 1;
    return Doc->characterCount() - 1;
}

int LongestBlockEnd(QTextDocument* Doc) {
    QTextBlock Longest = Doc->begin();
    for (QTextBlock B = Doc->begin(); B.isValid(); B = B.next())
        if (B.length() > Longest.length()) Longest = B;
    return Longest.position() + Longest.length() - 1;
}

// Per scene, variant and round: the milliseconds of every timed keystroke, and the paints.
struct TSeries {
    std::vector<double> Ms;
    long Paints = 0;
    double Painted = 0;
    long FullPasses = 0, LinePasses = 0;
};
std::map<std::string, std::map<TVariant, std::map<int, TSeries>>> Results;
std::vector<std::string> SceneOrder;

TSeries& Series(const std::string& Scene, TVariant V, int Round) {
    if (std::find(SceneOrder.begin(), SceneOrder.end(), Scene) == SceneOrder.end())
        SceneOrder.push_back(Scene);
    return Results[Scene][V][Round];
}

double Record(TEditor& E, const TKeystroke& Keys, TSeries& S, std::string* Error) {
    const long Paints = E.Paints;
    const double Painted = E.Painted;
    long Full, Line;
    E.TakePasses(Full, Line);
    const double Ms = KeyToPaint(E, Keys, Error);
    E.TakePasses(Full, Line);
    S.FullPasses += Full;
    S.LinePasses += Line;
    S.Ms.push_back(Ms);
    S.Paints += E.Paints - Paints;
    S.Painted += E.Painted - Painted;
    return Ms;
}

// Times Keys and records them; Google Benchmark gets the time as the iteration's.
void Timed(benchmark::State& State, TEditor& E, const TKeystroke& Keys, TSeries& S) {
    std::string Error;
    const double Ms = Record(E, Keys, S, &Error);
    if (!Error.empty()) State.SkipWithError(Error.c_str());
    State.SetIterationTime(Ms / 1000);
}

void Untimed(TEditor& E, const TKeystroke& Keys) { SendKeys(E, Keys, nullptr); }

void Typing(benchmark::State& State, TVariant V, TDocument D, const std::string& Scene, int Round) {
    TEditor& E = EditorFor(V, D);
    E.Activate();
    E.PlaceCaret(D == TDocument::LongParagraph ? LongestBlockEnd(E.Edit->document())
                                               : MiddleWhereLineEnd(E.Edit->document()),
                 D != TDocument::LongParagraph);
    const std::vector<TKeystroke> Cycle = TypingCycle();
    // Once untimed: a first key after loading lays out what the edit left for later.
    for (const TKeystroke& K : Cycle) Untimed(E, K);
    // Letters and Backspaces apart: a letter repaints a line, a deletion may repaint the view,
    // and a median over both would fall between the two.
    TSeries& Letters = Series(Scene, V, Round);
    TSeries& Back = Series(Scene + ": Backspace", V, Round);
    size_t I = 0;
    for (auto _ : State) {
        const TKeystroke& K = Cycle[I++ % Cycle.size()];
        Timed(State, E, K, K[0].Key == Qt::Key_Backspace ? Back : Letters);
    }
    // Leave the text as it was found.
    for (; I % Cycle.size(); ++I) Untimed(E, Cycle[I % Cycle.size()]);
}

// A double quote typed at the start of line 5, the view at the top, and taken back again. The
// quote is a Shift chord on every keyboard, and releasing Shift is part of typing it.
void StrayQuote(benchmark::State& State, TVariant V, TDocument D, const std::string& Scene,
                int Round) {
    TEditor& E = EditorFor(V, D);
    E.Activate();
    E.Edit->verticalScrollBar()->setValue(0);
    E.PlaceCaret(E.Edit->document()->findBlockByNumber(4).position(), false);
    TSeries& Quote = Series(Scene, V, Round);
    TSeries& Back = Series(Scene + " removed", V, Round);
    for (auto _ : State) {
        Timed(State, E, Chord(Qt::Key_Shift, Qt::ShiftModifier, Qt::Key_QuoteDbl, "\""), Quote);
        Record(E, Plain(Qt::Key_Backspace), Back, nullptr);
    }
}

// The window made narrower or wider by a few pixels, which re-wraps every line, then a letter
// typed: the editor's line numbers need the whole text laid out again.
void WidthChange(benchmark::State& State, TVariant V, TDocument D, const std::string& Scene,
                 int Round) {
    TEditor& E = EditorFor(V, D);
    E.Activate();
    E.PlaceCaret(MiddleWhereLineEnd(E.Edit->document()), true);
    TSeries& Resize = Series(Scene + ": resize", V, Round);
    TSeries& Key = Series(Scene + ": then a letter", V, Round);
    int Width = 640;
    for (auto _ : State) {
        Width = Width == 640 ? 624 : 640;
        long Full, Line;
        E.TakePasses(Full, Line);
        const long Paints = E.Paints;
        const double Painted = E.Painted;
        const double Ms = E.Resize(Width);
        if (Ms < 0) State.SkipWithError("a resize ended without a paint event");
        E.TakePasses(Full, Line);
        Resize.Ms.push_back(Ms);
        Resize.Paints += E.Paints - Paints;
        Resize.Painted += E.Painted - Painted;
        Resize.FullPasses += Full;
        Resize.LinePasses += Line;
        Timed(State, E, Typed('x'), Key);
        Untimed(E, Plain(Qt::Key_Backspace));
    }
    E.Resize(640);
}

// Ctrl+A over the whole script, then Shift+Left: the selection still spans nearly all of it.
void SelectAll(benchmark::State& State, TVariant V, TDocument D, const std::string& Scene,
               int Round) {
    TEditor& E = EditorFor(V, D);
    E.Activate();
    TSeries& All = Series(Scene + ": Ctrl+A", V, Round);
    TSeries& Key = Series(Scene + ": then Shift+Left", V, Round);
    for (auto _ : State) {
        Untimed(E, Chord(Qt::Key_Control, Qt::ControlModifier, Qt::Key_Home));
        std::string Error;
        Record(E, Chord(Qt::Key_Control, Qt::ControlModifier, Qt::Key_A), All, &Error);
        if (!Error.empty()) State.SkipWithError(Error.c_str());
        Timed(State, E, Chord(Qt::Key_Shift, Qt::ShiftModifier, Qt::Key_Left), Key);
    }
    Untimed(E, Chord(Qt::Key_Control, Qt::ControlModifier, Qt::Key_Home));
}

// ---------------------------------------------------------------------------------------------
// Summary

double Median(std::vector<double> V) {
    if (V.empty()) return 0;
    std::sort(V.begin(), V.end());
    const size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

// Each round's value is the median of its keystrokes: one preempted keystroke on a shared
// machine moves a mean, not a median. Printed as a Markdown table.
void PrintSummary(const std::vector<TVariant>& Variants) {
    std::printf(
        "\nKey event to the end of its repaint. ms = median over the rounds of each round's "
        "median keystroke; worst = slowest single keystroke; paints, viewports painted "
        "and the SQL editor's colour passes (full / caret line) per keystroke; ratio = to "
        "the plain edit in the same round, min / median / max over the rounds.\n\n");
    std::printf("| %-42s | %-11s | %8s | %8s | %6s | %9s | %11s | %-22s |\n", "scene", "variant",
                "ms", "worst", "paints", "viewports", "passes", "ratio min / med / max");
    for (int W : {44, 13, 10, 10, 8, 11, 13, 24}) std::printf("|%s", std::string(W, '-').c_str());
    std::printf("|\n");
    for (const std::string& Scene : SceneOrder) {
        auto& ByVariant = Results[Scene];
        const auto& Base = ByVariant[TVariant::Plain];
        for (TVariant V : Variants) {
            if (!ByVariant.count(V)) continue;
            std::vector<double> RoundMedians, Ratios;
            double Worst = 0, Painted = 0;
            long Paints = 0, Keys = 0, Full = 0, Line = 0;
            for (auto& [Round, S] : ByVariant[V]) {
                if (S.Ms.empty()) continue;
                RoundMedians.push_back(Median(S.Ms));
                Worst = std::max(Worst, *std::max_element(S.Ms.begin(), S.Ms.end()));
                Paints += S.Paints;
                Painted += S.Painted;
                Full += S.FullPasses;
                Line += S.LinePasses;
                Keys += long(S.Ms.size());
                auto B = Base.find(Round);
                if (V != TVariant::Plain && B != Base.end() && !B->second.Ms.empty())
                    Ratios.push_back(Median(S.Ms) / Median(B->second.Ms));
            }
            if (RoundMedians.empty()) continue;
            char Ratio[64] = "", Passes[32] = "";
            if (!Ratios.empty())
                std::snprintf(Ratio, sizeof Ratio, "%.2f / %.2f / %.2f",
                              *std::min_element(Ratios.begin(), Ratios.end()), Median(Ratios),
                              *std::max_element(Ratios.begin(), Ratios.end()));
            if (V == TVariant::ColorMemo)
                std::snprintf(Passes, sizeof Passes, "%.2f / %.2f", double(Full) / double(Keys),
                              double(Line) / double(Keys));
            std::printf("| %-42s | %-11s | %8.3f | %8.3f | %6.2f | %9.2f | %11s | %-22s |\n",
                        Scene.c_str(), Name(V), Median(RoundMedians), Worst,
                        double(Paints) / double(Keys), Painted / double(Keys), Passes, Ratio);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int Rounds = 5;
    // Our own flag first: Google Benchmark rejects flags it does not know.
    int Kept = 1;
    for (int I = 1; I < argc; ++I) {
        if (std::strncmp(argv[I], "--rounds=", 9) == 0)
            Rounds = std::max(1, std::atoi(argv[I] + 9));
        else
            argv[Kept++] = argv[I];
    }
    argc = Kept;
    QApplication App(argc, argv);
    TApplication Application(App); // the guard the edit's hooks run under
    // A blinking caret would paint on its own and blur which paint a key caused.
    QApplication::setCursorFlashTime(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::vector<TVariant> Variants = {TVariant::Plain, TVariant::Highlighter};
#ifdef KL_TYPING_COLORMEMO
    Variants.insert(Variants.begin(), TVariant::ColorMemo);
#endif
    using TScene = void (*)(benchmark::State&, TVariant, TDocument, const std::string&, int);
    struct TEntry {
        const char* Name;
        TScene Run;
        TDocument Document;
        int Iterations;
    };
    const TEntry Scenes[] = {
        {"type 1 MB", Typing, TDocument::OneMB, 36},
        {"type 10 MB", Typing, TDocument::TenMB, 36},
        {"type at end of 100 KB paragraph", Typing, TDocument::LongParagraph, 24},
        {"quote at line 5, 1 MB", StrayQuote, TDocument::OneMB, 3},
        {"quote at line 5, 10 MB", StrayQuote, TDocument::TenMB, 3},
        {"select all 10 MB", SelectAll, TDocument::TenMB, 5},
        {"width change 1 MB", WidthChange, TDocument::OneMB, 2},
        {"width change 10 MB", WidthChange, TDocument::TenMB, 1},
    };
    for (int Round = 1; Round <= Rounds; ++Round)
        for (const TEntry& Scene : Scenes)
            for (size_t K = 0; K < Variants.size(); ++K) {
                // Rotate the order, so no variant always runs first after another's work.
                const TVariant V = Variants[(K + size_t(Round)) % Variants.size()];
                const std::string Label = std::string(Scene.Name);
                benchmark::RegisterBenchmark(
                    (Label + "/" + Name(V) + "/round:" + std::to_string(Round)).c_str(),
                    [=](benchmark::State& S) { Scene.Run(S, V, Scene.Document, Label, Round); })
                    ->Iterations(Scene.Iterations)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary(Variants);
    Editors.clear();
    benchmark::Shutdown();
    return 0;
}
