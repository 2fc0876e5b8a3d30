// A large script loaded until its first screen is painted, and width changes (with the view at
// the top and in the middle of the text) until the next paint, in four editors in the same run:
// the SQL editor, the plain QPlainTextEdit it is built on, and QScintilla with its SQL lexer
// with word wrap on (as the SQL editor wraps) and off. After each scene, the longest time the
// event loop was held (the background work an editor leaves for later) over the next
// --settle milliseconds. Variants alternate round by round, each round a fresh window.
//   peer_editor_bench [--rounds=N] [--sizes=1,10] [--settle=MS]   (sizes in MB)
#include "Application.h"
#include "BenchArgs.h"
#include "ColorMemoSetup.h"
#include "Form.h"
#include "MemoEdit.h"
#include "SqlScript.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum TVariant { Ours, Plain, SciWrap, SciNoWrap, Variants };
const char* const Names[] = {"SQL editor", "plain", "QScintilla wrap", "QScintilla no wrap"};

class TWindow : public QObject {
public:
    explicit TWindow(TVariant V) : FForm(std::make_unique<TForm>()) {
        QFont Font(QStringLiteral("MS Sans Serif"));
        Font.setPixelSize(11);
        FForm->setFont(Font);
        if (V == Ours) {
            FSetup = std::make_unique<TColorMemoSetup>(*FForm, "");
            FEdit = FSetup->Edit();
            FView = FEdit->viewport();
        } else if (V == Plain) {
            FEdit = new QPlainTextEdit(FForm.get());
            FEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            FEdit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            FEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            FEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            FForm->setCentralWidget(FEdit);
            FView = FEdit->viewport();
        } else {
            FSci = new QsciScintilla(FForm.get());
            auto* Lexer = new QsciLexerSQL(FSci);
            Lexer->setDefaultFont(Font);
            FSci->setLexer(Lexer);
            FSci->setWrapMode(V == SciWrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
            FForm->setCentralWidget(FSci);
            FView = FSci->viewport();
        }
        FForm->resize(640, 480);
        FForm->show();
        QApplication::setActiveWindow(FForm.get());
        FView->installEventFilter(this);
        QCoreApplication::processEvents();
    }
    ~TWindow() override { FView->removeEventFilter(this); }

    double Load(const QString& Path) {
        return UntilPainted([&] {
            if (auto* M = qobject_cast<TMemoEdit*>(FEdit)) {
                M->LoadFromFile(Path.toStdString());
                return;
            }
            QFile F(Path);
            if (!F.open(QIODevice::ReadOnly)) return;
            const QString Text = QString::fromUtf8(F.readAll());
            if (FSci)
                FSci->setText(Text);
            else
                FEdit->setPlainText(Text);
        });
    }
    double Resize(int Width) {
        return UntilPainted([&] { FForm->resize(Width, 480); });
    }
    void ToMiddle() {
        if (FSci) {
            const long Middle = FSci->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) / 2;
            FSci->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, Middle);
            FSci->SendScintilla(QsciScintillaBase::SCI_VERTICALCENTRECARET);
        } else {
            QTextCursor C = FEdit->textCursor();
            C.setPosition(FEdit->document()->characterCount() / 2);
            FEdit->setTextCursor(C);
            FEdit->centerCursor();
        }
        UntilPainted([] {});
        Stall(200);
    }
    // The longest gap between two runs of a timer that asks to run every millisecond, over Ms:
    // how long the event loop was held by work the editor does in between.
    double Stall(int Ms) {
        QElapsedTimer Clock, Since;
        Clock.start();
        Since.start();
        double Longest = 0;
        QTimer Tick;
        QObject::connect(&Tick, &QTimer::timeout, [&] {
            Longest = std::max(Longest, double(Since.nsecsElapsed()) / 1e6);
            Since.restart();
        });
        Tick.start(1);
        while (Clock.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return Longest;
    }
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint) ++FPaints;
        return false;
    }

private:
    template <class F> double UntilPainted(F&& Do) {
        const long Before = FPaints;
        QElapsedTimer Clock;
        Clock.start();
        Do();
        while (FPaints == Before && Clock.elapsed() < 60000) QCoreApplication::processEvents();
        return double(Clock.nsecsElapsed()) / 1e6;
    }

    std::unique_ptr<TForm> FForm;
    std::unique_ptr<TColorMemoSetup> FSetup; // goes before the form that holds its edit
    QPlainTextEdit* FEdit = nullptr;
    QsciScintilla* FSci = nullptr;
    QWidget* FView = nullptr;
    long FPaints = 0;
};

} // namespace

int main(int Argc, char** Argv) {
    const int Rounds = IntFlag(Argc, Argv, "rounds", 5);
    const int Settle = IntFlag(Argc, Argv, "settle", 1500);
    const std::vector<int> Sizes = ListFlag(Argc, Argv, "sizes", {1, 10});
    QApplication App(Argc, Argv);
    TApplication Application(App); // the guard the edit's hooks run under
    QTemporaryDir Dir;
    // Scene -> variant -> milliseconds per round.
    std::map<std::string, std::vector<double>> Ms[Variants];
    std::vector<std::string> Order;
    const auto Put = [&](const std::string& Scene, int V, double X) {
        if (std::find(Order.begin(), Order.end(), Scene) == Order.end()) Order.push_back(Scene);
        Ms[V][Scene].push_back(X);
    };
    for (int Mb : Sizes) {
        const QString Path = Dir.filePath(QStringLiteral("script%1.sql").arg(Mb));
        { std::ofstream(Path.toStdString(), std::ios::binary) << SqlScript(size_t(Mb) << 20); }
        const std::string Tag = std::to_string(Mb) + " MB ";
        for (int R = 0; R < Rounds; ++R) {
            for (int K = 0; K < Variants; ++K) {
                const int V = (R + K) % Variants; // who goes first rotates
                TWindow W{TVariant(V)};
                Put(Tag + "load to first paint", V, W.Load(Path));
                Put(Tag + " longest stall after the load", V, W.Stall(Settle));
                Put(Tag + "width change at the top", V, W.Resize(600 - 40 * (R % 2)));
                Put(Tag + " longest stall after it at the top", V, W.Stall(Settle));
                W.Resize(640);
                W.Stall(Settle);
                W.ToMiddle();
                Put(Tag + "width change in the middle", V, W.Resize(600));
                Put(Tag + " longest stall after it in the middle", V, W.Stall(Settle));
            }
        }
    }
    std::printf("| scene, ms (median) |");
    for (const char* N : Names) std::printf(" %s |", N);
    std::printf(" SQL editor / plain min / med / max | SQL editor / QScintilla wrap (median) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const std::string& S : Order) {
        std::printf("| %s |", S.c_str());
        for (int V = 0; V < Variants; ++V) std::printf(" %.1f |", Median(Ms[V][S]));
        std::vector<double> Ratio, Sci;
        for (size_t I = 0; I < Ms[Ours][S].size(); ++I) {
            Ratio.push_back(Ms[Ours][S][I] / std::max(Ms[Plain][S][I], 1e-3));
            Sci.push_back(Ms[Ours][S][I] / std::max(Ms[SciWrap][S][I], 1e-3));
        }
        std::sort(Ratio.begin(), Ratio.end());
        std::printf(" %.2f / %.2f / %.2f | %.2f |\n", Ratio.front(), Median(Ratio), Ratio.back(),
                    Median(Sci));
    }
    std::printf("%d rounds; a stall is the longest the event loop was held within %d ms\n", Rounds,
                Settle);
    return 0;
}
