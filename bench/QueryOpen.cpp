// One TQuery.Open of the given text against the alias DBKL, then RecordCount and the first 50
// rows formatted as the grid would. Prints the wall time of that work and the result's size.
// Run it under /usr/bin/time -v for the peak memory: bench/run-query-bench.sh does.
#include "Query.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string Sql = argc > 1 ? argv[1] : "select * from t";
    const auto Start = std::chrono::steady_clock::now();
    TQuery Query;
    Query.SetSQL(Sql);
    Query.Open();
    const int64_t Count = Query.RecordCount();
    size_t Chars = 0;
    const TResultSet& R = *Query.Result();
    for (int64_t Row = 0; Row < std::min<int64_t>(50, Count); ++Row)
        for (int F = 0; F < R.FieldCount(); ++F) Chars += R.DisplayText(Row, F).size();
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    std::printf("rows=%lld seconds=%.3f storage_bytes=%zu formatted_chars=%zu\n",
                static_cast<long long>(Count), Seconds, R.StorageBytes(), Chars);
    return 0;
}
