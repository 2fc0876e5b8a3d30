// Memory of a result of wide rows as the window holds it: TQuery.Open with the window's store
// limits, then the cells of one screen (30 rows) read as the grid reads them. Prints the value
// bytes the screen shows (at most GridTextChars characters of a cell), the growth of the
// process's peak resident memory from before the command to after the screen, and the wall
// time of command and screen.
//   wide_rows SQL [FIRST_ROW [READ_BEFORE]]
// READ_BEFORE rows from 0 are read first (narrow rows that would size later fetches), then the
// screen from FIRST_ROW. The alias DBKL names the database (KLDB_ALIASES).
#include "DataSource.h"
#include "Database.h"
#include "Query.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long PeakKiB() {
    std::ifstream F("/proc/self/status");
    for (std::string Line; std::getline(F, Line);)
        if (Line.rfind("VmHWM:", 0) == 0) return std::atol(Line.c_str() + 6);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wide_rows SQL [FIRST_ROW [READ_BEFORE]]\n");
        return 2;
    }
    const int64_t First = argc > 2 ? std::atoll(argv[2]) : 0;
    const int64_t Before = argc > 3 ? std::atoll(argv[3]) : 0;
    const long Peak0 = PeakKiB();
    const auto Start = std::chrono::steady_clock::now();
    TSession Session;
    TQuery Query("Query1", &Session);
    Query.SetSQL(argv[1]);
    Query.Open();
    const TResultSet& R = *Query.Result();
    const long PeakOpen = PeakKiB();
    for (int64_t Row = 0; Row < Before && Row < R.RowCount(); ++Row)
        for (int F = 0; F < R.FieldCount(); ++F) (void)GridText(R, Row, F);
    uint64_t Screen = 0;
    for (int64_t Row = First; Row < First + 30 && Row < R.RowCount(); ++Row)
        for (int F = 0; F < R.FieldCount(); ++F)
            Screen += size_t(GridText(R, Row, F).toUtf8().size());
    const long Peak1 = PeakKiB();
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf(
        "rows=%lld fields=%d screen_value_kib=%llu peak_open_kib=%ld peak_kib=%ld seconds=%.2f "
        "failed=%d\n",
        static_cast<long long>(R.RowCount()), R.FieldCount(),
        static_cast<unsigned long long>(Screen / 1024), PeakOpen - Peak0, Peak1 - Peak0, Seconds,
        int(R.Failed()));
    return 0;
}
