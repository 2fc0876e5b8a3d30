// Memory the result grid takes for a result of N rows (a model without stored data), read from
// /proc/self/status around setModel and Ctrl+End, and the time from setModel to the painted grid
// and of Ctrl+End with its repaint. Usage: grid_memory ROWS [hidden] [ROW_HEIGHT]
#include "DBGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class TRowsModel : public QAbstractTableModel {
public:
    explicit TRowsModel(int Rows) : FRows(Rows) {}
    // A valid parent is a cell, and cells in a table have no children, hence 0 rows and columns
    // below them.
    int rowCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex& I, int Role) const override {
        // Values are computed from the index on request, so the row count adds nothing to the
        // model's own memory.
        return Role == Qt::DisplayRole ? QVariant(I.row()) : QVariant();
    }
    QVariant headerData(int Section, Qt::Orientation O, int Role) const override {
        if (Role != Qt::DisplayRole) return {};
        return O == Qt::Vertical ? QVariant(Section + 1)
                                 : QVariant(QStringLiteral("c%1").arg(Section));
    }

private:
    int FRows;
};

// Key includes the colon. From "VmRSS:   51200 kB" the key is cut off, the rest trimmed to "51200
// kB" and its first word returned as 51200. The result is -1 if the file cannot be opened or no
// line starts with Key.
long StatusKiB(const char* Key) {
    QFile F(QStringLiteral("/proc/self/status"));
    if (!F.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& Line : F.readAll().split('\n'))
        if (Line.startsWith(Key))
            return Line.mid(int(std::strlen(Key))).trimmed().split(' ')[0].toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: grid_memory ROWS [hidden] [ROW_HEIGHT]\n");
        return 2;
    }
    const int Rows = std::atoi(argv[1]);
    const bool Hidden = argc > 2 && std::strcmp(argv[2], "hidden") == 0;
    TDBGrid Grid;
    // The height is read by position, so setting it with the header shown needs some other word in
    // place of "hidden".
    Grid.verticalHeader()->setDefaultSectionSize(argc > 3 ? std::atoi(argv[3]) : 18);
    if (Hidden) Grid.verticalHeader()->hide();
    Grid.resize(800, 600);
    Grid.show();
    // Lets the empty grid appear first, so that the cost of opening the window stays out of the
    // baseline.
    QTest::qWait(50);

    TRowsModel Model(Rows);
    // VmHWM is a high-water mark, so it also catches memory that was freed again before the later
    // reading.
    const long Rss0 = StatusKiB("VmRSS:"), Peak0 = StatusKiB("VmHWM:");
    QElapsedTimer Clock;
    Clock.start();
    Grid.setModel(&Model);
    QCoreApplication::processEvents();
    // Paints at once instead of queuing a request, so the time includes the drawing.
    Grid.repaint();
    const double ShowMs = Clock.nsecsElapsed() / 1e6;
    QTest::qWait(50);
    const long Rss1 = StatusKiB("VmRSS:"), Peak1 = StatusKiB("VmHWM:");
    Grid.setFocus();
    // Starts in the first row, before the clock restarts, so that Ctrl+End has to cross the whole
    // result.
    Grid.SetCurrentCell(0, 0);
    Clock.restart();
    QTest::keyClick(&Grid, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    Grid.repaint();
    const double EndMs = Clock.nsecsElapsed() / 1e6;
    QTest::qWait(50);
    const long Peak2 = StatusKiB("VmHWM:");
    // The current row tells whether the jump arrived: with 1000 rows the last one is 999.
    std::printf(
        "rows=%d header=%s rss_delta_kib=%ld peak_delta_kib=%ld peak_after_ctrl_end_kib=%ld "
        "current_row_after_ctrl_end=%d show_ms=%.1f ctrl_end_ms=%.1f\n",
        Rows, Hidden ? "hidden" : "shown", Rss1 - Rss0, Peak1 - Peak0, Peak2 - Peak0,
        Grid.CurrentRow(), ShowMs, EndMs);
    return 0;
}
