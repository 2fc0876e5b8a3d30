#include "Application.h"
#include "CommandLine.h"
#include "Database.h"
#include "LoginPrompt.h"
#include "PlatformTexts.h"
#include "Unit_SQLZugriff.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

// Qt aborts with a long text when no display can be reached; say it in one line instead.
static bool DisplayReachable() {
    const char* Platform = std::getenv("QT_QPA_PLATFORM");
    if (Platform && *Platform && std::strncmp(Platform, "xcb", 3) != 0 &&
        std::strncmp(Platform, "wayland", 7) != 0)
        return true;
    const char* W = std::getenv("WAYLAND_DISPLAY");
    if (W && *W) return true;
    const char* X = std::getenv("DISPLAY");
    if (!X || !*X) return false;
    // A local display ":N" has its socket in /tmp/.X11-unix; others cannot be checked cheaply.
    if (X[0] != ':') return true;
    const std::string Socket = std::string("/tmp/.X11-unix/X") + std::to_string(std::atoi(X + 1));
    return ::access(Socket.c_str(), F_OK) == 0;
}

// A login's password lives in this process's memory while it connects; a core file could
// carry it to wherever the system writes core files. Non-dumpable also keeps other processes
// of the same user from attaching to read it.
static void DisableCoreDumps() {
    const rlimit None{0, 0};
    setrlimit(RLIMIT_CORE, &None);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

int main(int argc, char** argv) {
    // An ODBC driver call runs on a thread of its own and may build the whole result there
    // (the PostgreSQL and MariaDB drivers do), which the GUI thread then reads and frees: in the
    // thread's own heap that costs a locked free per value. The program's other threads are
    // Qt's few: one heap for all costs nothing.
    mallopt(M_ARENA_MAX, 1);
    if (const int Code = AnswerInfoOption(argc, argv); Code >= 0) return Code;
    DisableCoreDumps();
    if (!DisplayReachable()) {
        std::fprintf(stderr,
                     "klsqlzugriff: keine grafische Anzeige erreichbar (DISPLAY); "
                     "ohne Bildschirm starten mit: xvfb-run -a %s\n",
                     argv[0]);
        return 2;
    }
    QApplication QtApp(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KL_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/klsqlzugriff.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("de.kl.sqlzugriff"));

    TApplication Application(QtApp);
    InstallLoginPrompt(TSession::Default());
    Application.SetTitle(QString::fromUtf8(SApplicationTitle));
    TForm1 Form1;
    Form1.show();
    Form1.activateWindow(); // a session without a window manager would never focus it
    return QtApp.exec();
}
