// Ctrl+A, Ctrl+C of a result of 1,000,000 rows x 5 columns in the grid's data source: the
// clipboard's two texts ("Copy"), against reading every cell's whole value once ("Read"), the
// floor of any copy, as baseline. Prints the peak resident memory before and after. Runs
// offscreen against a temporary SQLite file.
#include "BenchAlias.h"
#include "DataSource.h"
#include "Database.h"
#include "GridCopy.h"
#include "Query.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int Rows = 1'000'000;
std::string Folder;

TDataSource& Source() {
    static std::unique_ptr<TQuery> Query;
    static std::unique_ptr<TDataSource> Model;
    if (Model) return *Model;
    Query = std::make_unique<TQuery>();
    Query->SetSQL("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                  std::to_string(Rows) +
                  ") select i as id, 'Kunde ' || i as name, i * 0.25 as betrag, "
                  "case when i % 7 = 0 then 'mit' || char(9) || 'Tab' else 'normal' end "
                  "as notiz, i % 1000 as code from n");
    Query->Open();
    Model = std::make_unique<TDataSource>();
    Model->SetDataSet(Query.get());
    return *Model;
}

void BM_Read(benchmark::State& State) {
    TDataSource& M = Source();
    for (auto _ : State) {
        qint64 Chars = 0;
        for (int Row = 0; Row < M.rowCount(); ++Row)
            for (int Col = 0; Col < M.columnCount(); ++Col)
                Chars += M.data(M.index(Row, Col), Qt::EditRole).toString().size();
        benchmark::DoNotOptimize(Chars);
    }
}

void BM_Copy(benchmark::State& State) {
    TDataSource& M = Source();
    const TCellBlock All{0, M.rowCount() - 1, 0, M.columnCount() - 1};
    for (auto _ : State) {
        TGridCopy Copy = CopyCells(M, All, true, qint64(256) << 20);
        State.counters["text_MB"] = double(Copy.Text.size()) / 1e6;
        State.counters["html_MB"] = double(Copy.Html.size()) / 1e6;
        benchmark::DoNotOptimize(Copy);
    }
}

long PeakKiB() {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmHWM:", 0) == 0) return std::stol(Line.substr(6));
    return 0;
}

} // namespace

BENCHMARK(BM_Read)->Name("Read")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy)->Name("Copy")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Folder = PrivateSqliteAlias("/tmp/kl-copy-bench.XXXXXX");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    Source();
    const long Opened = PeakKiB();
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "peak_kib_after_open=%ld peak_kib_after_runs=%ld\n", Opened, PeakKiB());
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder);
    return 0;
}
