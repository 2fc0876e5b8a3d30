#include "DBGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Rows and columns without data: only the shape matters to the navigation.
class TShapeModel : public QAbstractTableModel {
public:
    TShapeModel(int Rows, int Cols) : FRows(Rows), FCols(Cols) {}
    int rowCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : FCols; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

private:
    int FRows, FCols;
};

} // namespace

// More cells than an int counts (3M rows x 1000 columns): Tab still steps one cell.
TEST(DBGrid, TabStepsCellsBeyondIntRange) {
    TShapeModel Model(3'000'000, 1000);
    TDBGrid Grid;
    Grid.verticalHeader()->setDefaultSectionSize(18);
    Grid.setModel(&Model);
    Grid.resize(400, 300);
    Grid.show();
    Grid.setFocus();

    struct Case {
        int Row, Col;
        Qt::Key Key;
        int WantRow, WantCol;
    } const Cases[] = {
        {2'999'999, 998, Qt::Key_Tab, 2'999'999, 999},
        {2'999'999, 999, Qt::Key_Tab, 2'999'999, 999}, // last cell stays
        {2'500'000, 999, Qt::Key_Tab, 2'500'001, 0},
        {2'500'001, 0, Qt::Key_Backtab, 2'500'000, 999},
    };
    for (const Case& C : Cases) {
        Grid.setCurrentIndex(Model.index(C.Row, C.Col));
        QTest::keyClick(&Grid, C.Key,
                        C.Key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(Grid.currentIndex(), Model.index(C.WantRow, C.WantCol)) << C.Row << ',' << C.Col;
    }
}
