// Loading a large script into the window until its first screen is painted, the first keystrokes
// typed at once after the load (while the edit still lays the text out), width changes until the
// next paint, and a letter typed after a width change with the view in the middle, in the real
// widget on Qt's offscreen platform: the SQL editor against a plain QPlainTextEdit set up as its
// edit is. The two alternate
// round by round (each round a fresh window), so the ratios hold up on a busy machine.
//   load_bench [--rounds=N] [--sizes=1,10]   (sizes in MB)
#include "Application.h"
#include "BenchArgs.h"
#include "ColorMemoSetup.h"
#include "Form.h"
#include "MemoEdit.h"
#include "SqlScript.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point T0) {
    return std::chrono::duration<double, std::milli>(TClock::now() - T0).count();
}

class TWindow : public QObject {
public:
    explicit TWindow(bool Color) : FForm(std::make_unique<TForm>()) {
        QFont Font(QStringLiteral("MS Sans Serif"));
        Font.setPixelSize(11);
        FForm->setFont(Font);
        if (Color) {
            FSetup = std::make_unique<TColorMemoSetup>(*FForm, "");
            Edit = FSetup->Edit();
        } else {
            Edit = new QPlainTextEdit(FForm.get());
            Edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            Edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            Edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            Edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            FForm->setCentralWidget(Edit);
        }
        FForm->resize(640, 480);
        FForm->show();
        QApplication::setActiveWindow(FForm.get());
        Edit->setFocus();
        Edit->viewport()->installEventFilter(this);
        QCoreApplication::processEvents();
    }
    ~TWindow() override { Edit->viewport()->removeEventFilter(this); }

    // Runs the event loop until the viewport has painted; the milliseconds from T0.
    double UntilPainted(long Before, TClock::time_point T0) {
        while (Paints == Before) QCoreApplication::processEvents();
        return MsSince(T0);
    }
    double Load(const QString& Path) {
        const long Before = Paints;
        const auto T0 = TClock::now();
        if (auto* M = qobject_cast<TMemoEdit*>(Edit)) {
            M->LoadFromFile(Path.toStdString());
        } else {
            QFile F(Path);
            if (!F.open(QIODevice::ReadOnly)) return -1;
            Edit->setPlainText(QString::fromUtf8(F.readAll()));
        }
        return UntilPainted(Before, T0);
    }
    double Resize(int Width) {
        const long Before = Paints;
        const auto T0 = TClock::now();
        FForm->resize(Width, 480);
        return UntilPainted(Before, T0);
    }
    // Caret to the middle of the text, the view centred on it.
    void ToMiddle() {
        QTextCursor C = Edit->textCursor();
        C.setPosition(Edit->document()->characterCount() / 2);
        Edit->setTextCursor(C);
        Edit->centerCursor();
        const long Before = Paints;
        UntilPainted(Before, TClock::now());
    }
    // Until the keystroke's repaint, which may take in the background slices the event loop
    // runs in between; Handling gets the time the key events themselves took.
    double Type() {
        const long Before = Paints;
        const auto T0 = TClock::now();
        Handling = 0;
        for (QEvent::Type T : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent E(T, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            const auto T1 = TClock::now();
            QCoreApplication::sendEvent(Edit, &E);
            Handling += MsSince(T1);
            QCoreApplication::processEvents();
        }
        return UntilPainted(Before, T0);
    }
    double Handling = 0;
    bool eventFilter(QObject*, QEvent* E) override {
        if (E->type() == QEvent::Paint) ++Paints;
        return false;
    }

    QPlainTextEdit* Edit = nullptr;
    long Paints = 0;

private:
    std::unique_ptr<TForm> FForm;
    std::unique_ptr<TColorMemoSetup> FSetup; // goes before the form that holds its edit
};

} // namespace

int main(int Argc, char** Argv) {
    const int Rounds = IntFlag(Argc, Argv, "rounds", 5);
    const std::vector<int> Sizes = ListFlag(Argc, Argv, "sizes", {1, 10});
    QApplication App(Argc, Argv);
    TApplication Application(App); // the guard the edit's hooks run under
    QTemporaryDir Dir;
    // Scene -> variant (0 the SQL editor, 1 plain) -> milliseconds per round.
    std::map<std::string, std::vector<double>> Ms[2];
    std::vector<std::string> Order;
    auto Put = [&](const std::string& Scene, int V, double X) {
        if (std::find(Order.begin(), Order.end(), Scene) == Order.end()) Order.push_back(Scene);
        Ms[V][Scene].push_back(X);
    };
    for (int Mb : Sizes) {
        const QString Path = Dir.filePath(QStringLiteral("script%1.sql").arg(Mb));
        { std::ofstream(Path.toStdString(), std::ios::binary) << SqlScript(size_t(Mb) << 20); }
        const std::string Tag = std::to_string(Mb) + " MB ";
        for (int R = 0; R < Rounds; ++R) {
            for (int K = 0; K < 2; ++K) {
                const int V = (R + K) % 2; // who goes first alternates
                TWindow W(V == 0);
                Put(Tag + "load to first paint", V, W.Load(Path));
                Put(Tag + "first keystroke after load", V, W.Type());
                Put(Tag + " its key events alone", V, W.Handling);
                Put(Tag + "second keystroke after load", V, W.Type());
                Put(Tag + "width change to paint", V, W.Resize(600 - 40 * (R % 2)));
                Put(Tag + "second width change", V, W.Resize(640));
                W.ToMiddle();
                Put(Tag + "width change in the middle", V, W.Resize(600));
                Put(Tag + "then a letter", V, W.Type());
                Put(Tag + " the letter's key events alone", V, W.Handling);
            }
        }
    }
    std::printf("%-36s %10s %10s %8s %8s %8s\n", "scene (ms, median)", "editor", "plain", "min r",
                "med r", "max r");
    for (const std::string& S : Order) {
        const std::vector<double>&A = Ms[0][S], &B = Ms[1][S];
        std::vector<double> Ratio;
        for (size_t I = 0; I < A.size() && I < B.size(); ++I) Ratio.push_back(A[I] / B[I]);
        std::sort(Ratio.begin(), Ratio.end());
        std::printf("%-36s %10.1f %10.1f %8.2f %8.2f %8.2f\n", S.c_str(), Median(A), Median(B),
                    Ratio.front(), Median(Ratio), Ratio.back());
    }
    std::printf("ratio = editor / plain per round; min..max is the spread over %d rounds\n",
                Rounds);
    return 0;
}
