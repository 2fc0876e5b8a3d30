// Whole-text edits of a large script on a real display, where a selection also becomes the X11
// primary selection: select-all, a letter that replaces everything, its undo, a paste of half
// the script and its undo. Each scene is timed from its key event until the event loop has
// nothing left to do, as a user waits for it; the SQL editor against the plain QPlainTextEdit,
// alternated round by round, with the ratios to the plain edit at the end.
//   selection_bench [--rounds=N] [--mb=M]
#include "Application.h"
#include "BenchArgs.h"
#include "ColorMemoSetup.h"
#include "Form.h"
#include "SqlScript.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

double Settle(QElapsedTimer& Clock) {
    for (int I = 0; I < 3; ++I) QApplication::processEvents(QEventLoop::AllEvents);
    return double(Clock.nsecsElapsed()) / 1e6;
}

double Key(QWidget* W, int K, Qt::KeyboardModifiers M, const QString& Text = {}) {
    QElapsedTimer Clock;
    Clock.start();
    QKeyEvent Press(QEvent::KeyPress, K, M, Text), Release(QEvent::KeyRelease, K, M, Text);
    QApplication::sendEvent(W, &Press);
    QApplication::sendEvent(W, &Release);
    return Settle(Clock);
}

struct TScene {
    const char* Name;
    double Ms;
};

// One round of the scenes in one editor, freshly built with the script.
std::vector<TScene> Round(bool ColorMemo, const std::string& Script, const QString& Paste) {
    TForm Form;
    Form.resize(900, 700);
    std::unique_ptr<TColorMemoSetup> Memo;
    std::unique_ptr<QPlainTextEdit> Plain;
    QPlainTextEdit* E;
    if (ColorMemo) {
        Memo = std::make_unique<TColorMemoSetup>(Form, Script);
        E = Memo->Edit();
    } else {
        Plain = std::make_unique<QPlainTextEdit>(&Form);
        Plain->setPlainText(QString::fromStdString(Script));
        E = Plain.get();
    }
    E->setGeometry(0, 0, 900, 700);
    Form.show();
    E->setFocus();
    QElapsedTimer Clock;
    Clock.start();
    Settle(Clock);
    std::vector<TScene> Out;
    Out.push_back({"select all", Key(E, Qt::Key_A, Qt::ControlModifier)});
    Out.push_back({"a letter replacing everything", Key(E, Qt::Key_X, {}, QStringLiteral("x"))});
    Out.push_back({"its undo", Key(E, Qt::Key_Z, Qt::ControlModifier)});
    QApplication::clipboard()->setText(Paste);
    Key(E, Qt::Key_End, Qt::ControlModifier);
    Out.push_back({"paste half the script", Key(E, Qt::Key_V, Qt::ControlModifier)});
    Out.push_back({"its undo", Key(E, Qt::Key_Z, Qt::ControlModifier)});
    // Typing on at once after a paste: the letter must not pay for laying the paste out.
    Key(E, Qt::Key_V, Qt::ControlModifier);
    Out.push_back({"a letter right after a paste", Key(E, Qt::Key_Y, {}, QStringLiteral("y"))});
    return Out;
}

} // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    TApplication Application(App); // the guard the edit's hooks run under
    const int Rounds = IntFlag(argc, argv, "rounds", 5);
    const int Mb = IntFlag(argc, argv, "mb", 10);
    const std::string Script = SqlScript(size_t(Mb) << 20);
    const QString Paste = QString::fromStdString(SqlScript(size_t(Mb) << 19, 2));
    std::printf("platform %s, %d MB script, %d rounds; ms from the key to the event loop idle\n",
                qPrintable(QGuiApplication::platformName()), Mb, Rounds);
    std::map<std::string, std::vector<double>> Ours, Theirs, Ratio;
    std::vector<std::string> Order;
    for (int R = 0; R < Rounds; ++R) {
        // Alternated, and which goes first alternates too.
        const bool OursFirst = R % 2 == 0;
        std::vector<TScene> A = Round(OursFirst, Script, Paste);
        std::vector<TScene> B = Round(!OursFirst, Script, Paste);
        const std::vector<TScene>& C = OursFirst ? A : B;
        const std::vector<TScene>& P = OursFirst ? B : A;
        for (size_t K = 0; K < C.size(); ++K) {
            const std::string Name = std::to_string(K + 1) + ". " + C[K].Name;
            if (R == 0) Order.push_back(Name);
            Ours[Name].push_back(C[K].Ms);
            Theirs[Name].push_back(P[K].Ms);
            Ratio[Name].push_back(C[K].Ms / std::max(P[K].Ms, 1e-3));
        }
    }
    std::printf(
        "| scene | SQL editor, ms (median) | plain, ms (median) | ratio min / median / max |\n");
    std::printf("|---|---|---|---|\n");
    for (const std::string& Name : Order) {
        const std::vector<double>& Rs = Ratio[Name];
        std::printf("| %s | %.1f | %.1f | %.2f / %.2f / %.2f |\n", Name.c_str(), Median(Ours[Name]),
                    Median(Theirs[Name]), *std::min_element(Rs.begin(), Rs.end()), Median(Rs),
                    *std::max_element(Rs.begin(), Rs.end()));
    }
    return 0;
}
