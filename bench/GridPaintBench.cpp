// One repaint of the result grid (QWidget::grab of a 900x500 TDBGrid) over a result whose first
// cell holds a text of 5 KB, 5 MB or 50 MB, with the grid's model as built ("Prefix") and with a
// model that hands the view the whole value ("WholeValue", the earlier behaviour), as baseline.
// Runs offscreen against a temporary SQLite file.
#include "DBGrid.h"
#include "BenchAlias.h"
#include "DataSource.h"
#include "Database.h"
#include "Query.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

class TWholeValue : public TDataSource {
public:
    QVariant data(const QModelIndex& Index, int Role) const override {
        if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole || Role == Qt::AccessibleTextRole)
            return QString::fromStdString(
                DataSet()->Result()->DisplayText(Index.row(), Index.column()));
        return TDataSource::data(Index, Role);
    }
};

std::string Folder;

// A query holding 30 rows of (text, number), the first text KBytes long, the rest short.
TQuery& QueryWith(int KBytes) {
    static std::map<int, std::unique_ptr<TQuery>> Queries;
    auto& Q = Queries[KBytes];
    if (Q) return *Q;
    Q = std::make_unique<TQuery>();
    Q->SetSQL("with recursive s(i) as (select 2 union all select i + 1 from s where i < 30) "
              "select replace(hex(zeroblob(" +
              std::to_string(KBytes * 1024 / 5) +
              ")), '00', 'Wort ') as t, 1 as n union all select 'kurz', i from s");
    Q->Open();
    return *Q;
}

template <class TModel> void BM_GridRepaint(benchmark::State& State) {
    TQuery& Query = QueryWith(int(State.range(0)));
    TModel Model;
    Model.SetDataSet(&Query);
    TDBGrid Grid;
    Grid.resize(900, 500);
    Grid.setModel(&Model);
    Grid.show();
    QApplication::processEvents();
    for (auto _ : State) {
        QPixmap P = Grid.grab();
        benchmark::DoNotOptimize(P);
    }
    Model.SetDataSet(nullptr);
}

} // namespace

BENCHMARK_TEMPLATE(BM_GridRepaint, TDataSource)
    ->Name("Prefix")
    ->Arg(5)
    ->Arg(5 * 1024)
    ->Arg(50 * 1024)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GridRepaint, TWholeValue)
    ->Name("WholeValue")
    ->Arg(5)
    ->Arg(5 * 1024)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Folder = PrivateSqliteAlias("/tmp/kl-grid-bench.XXXXXX");
    QApplication App(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder);
    return 0;
}
