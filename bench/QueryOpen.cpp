// One TQuery.Open of the given text against the alias DBKL, then RecordCount and the first 50
// rows formatted as the grid would (the first screen), then the last 50 rows (Ctrl+End).
// With a second argument of N milliseconds the result first gets up to N ms of idle time in
// the window's slices (a user looking at the first screen), and idle_seconds tells how much
// it used. Prints the wall time of each step and the result's size. Run it under /usr/bin/time -v
// for the peak memory: bench/run-query-bench.sh does. KL_BENCH_MEMORY_BYTES sets how many bytes
// of stored rows stay in memory before they go to the temporary file.
#include "Query.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <string>

namespace {

size_t FormatRows(const TResultSet& R, int64_t First, int64_t Last) {
    size_t Chars = 0;
    for (int64_t Row = std::max<int64_t>(First, 0); Row < Last; ++Row)
        for (int F = 0; F < R.FieldCount(); ++F) Chars += R.DisplayText(Row, F).size();
    return Chars;
}

double Since(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

int main(int argc, char** argv) {
    // The locale from the environment, as the program's QApplication sets it: drivers convert
    // text by it.
    std::setlocale(LC_ALL, "");
    // One heap, as the program's main sets it.
    mallopt(M_ARENA_MAX, 1);
    const std::string Sql = argc > 1 ? argv[1] : "select * from t";
    const auto Start = std::chrono::steady_clock::now();
    TQuery Query;
    if (const char* Memory = std::getenv("KL_BENCH_MEMORY_BYTES"))
        Query.StoreLimits.MemoryBytes = std::strtoull(Memory, nullptr, 10);
    Query.SetSQL(Sql);
    Query.Open();
    const int64_t Count = Query.RecordCount();
    const TResultSet& R = *Query.Result();
    size_t Chars = FormatRows(R, 0, std::min<int64_t>(50, Count));
    const double First = Since(Start);
    const auto IdleStart = std::chrono::steady_clock::now();
    const auto IdleEnd = IdleStart + std::chrono::milliseconds(argc > 2 ? std::stoi(argv[2]) : 0);
    while (std::chrono::steady_clock::now() < IdleEnd &&
           R.UseIdleTime(std::chrono::steady_clock::now() + std::chrono::milliseconds(4))) {
    }
    const double Idle = Since(IdleStart);
    const auto EndStart = std::chrono::steady_clock::now();
    Chars += FormatRows(R, Count - 50, Count);
    const double Last = Since(EndStart);
    std::printf("rows=%lld seconds=%.3f idle_seconds=%.3f last_screen_seconds=%.3f "
                "storage_bytes=%zu spilled_bytes=%llu formatted_chars=%zu\n",
                static_cast<long long>(Count), First, Idle, Last, R.StorageBytes(),
                static_cast<unsigned long long>(R.SpilledBytes()), Chars);
    return 0;
}
