/*
 * Scans the arguments for the first help or version request and writes its answer to stdout. The
 * result of that write becomes the exit code, with -1 kept apart from 0 and 1 to mean that nothing
 * was asked.
 */
#include "CommandLine.h"

#include "PlatformTexts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Must stay within one terminal screen: 80 columns, 24 lines.
const char* const HelpText =
    "Aufruf: klsqlzugriff [Optionen]\n"
    "\n"
    "SQL-Konsole für die Datenbank \"DBKL\": SQL-Texte eingeben oder aus Dateien laden,\n"
    "als Abfrage öffnen oder als Anweisung ausführen.\n"
    "\n"
    "Optionen:\n"
    "  -h, --help          diese Hilfe zeigen\n"
    "  --version           die Version zeigen\n"
    "  -platform NAME      Qt-Plattform, z. B. xcb, wayland oder offscreen\n"
    "  Weitere Optionen gehen an Qt (etwa -style NAME).\n"
    "\n"
    "Die Datenbank \"DBKL\" ist ohne Einstellung die SQLite-Datei\n"
    "  ~/.local/share/klsqlzugriff/dbkl.sqlite ($XDG_DATA_HOME)\n"
    "Die Aliase stehen in\n"
    "  ~/.config/klsqlzugriff/aliases.ini ($XDG_CONFIG_HOME)\n"
    "oder in der Datei, die $KLDB_ALIASES nennt.\n"
    "\n"
    "Ohne Bildschirm starten: xvfb-run -a klsqlzugriff\n";

const char* const ProductVersion = "unsoportet beta";

// Output is buffered, so a full disk may show only at the flush; success needs both calls to work.
// errno is cleared first so that an older error is not reported as the cause.
int Print(const std::string& Text) {
    errno = 0;
    const bool Written = std::fputs(Text.c_str(), stdout) >= 0;
    if (std::fflush(stdout) == 0 && Written) return 0;
    const int Error = errno;
    std::fprintf(stderr, "klsqlzugriff: Ausgabe nicht möglich: %s\n",
                 Error ? std::strerror(Error) : "Schreibfehler");
    return 1;
}

} // namespace

int AnswerInfoOption(int argc, char** argv) {
    // Compares whole arguments and steps over unknown ones: for "-platform offscreen --version" it
    // passes two words and answers the third.
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--help") == 0 || std::strcmp(argv[I], "-h") == 0)
            return Print(HelpText);
        if (std::strcmp(argv[I], "--version") == 0)
            return Print(std::string(SApplicationTitle) + " " + KL_VERSION + " (" + ProductVersion +
                         ")\n");
    }
    return -1;
}
