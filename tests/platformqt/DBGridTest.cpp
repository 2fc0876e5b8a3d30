#include "DBGrid.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// A result whose cells are named after their place ("r12c0"), row numbers 1-based in the row
// indicator: enough to tell which result row a screen row shows.
class TRowsModel : public QAbstractTableModel {
public:
    TRowsModel(int Rows, int Cols) : FRows(Rows), FCols(Cols) {}
    int rowCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : FCols; }
    QVariant data(const QModelIndex& I, int Role) const override {
        if (Role != Qt::DisplayRole && Role != Qt::EditRole) return {};
        return QStringLiteral("r%1c%2").arg(I.row()).arg(I.column());
    }
    QVariant headerData(int Section, Qt::Orientation O, int Role) const override {
        if (Role != Qt::DisplayRole) return {};
        return O == Qt::Vertical ? QVariant(Section + 1)
                                 : QVariant(QStringLiteral("c%1").arg(Section));
    }
    void RemoveTail(int Rows) {
        beginRemoveRows({}, Rows, FRows - 1);
        FRows = Rows;
        endRemoveRows();
    }
    void Reset(int Rows) {
        beginResetModel();
        FRows = Rows;
        endResetModel();
    }

private:
    int FRows, FCols;
};

constexpr int RowHeight = 18, Page = 10;

// A shown grid with room for exactly Page whole rows and part of one more.
class DBGridSlice : public ::testing::Test {
protected:
    explicit DBGridSlice(int Rows = 10'000'000, int Cols = 3) : Model(Rows, Cols) {
        Grid.verticalHeader()->setDefaultSectionSize(RowHeight);
        Grid.setModel(&Model);
        Grid.resize(400, 300);
        Grid.show();
        Grid.setFocus();
        FitRows(Page);
    }
    void FitRows(int Rows) {
        for (int I = 0; I < 3; ++I) {
            QApplication::processEvents();
            Grid.resize(400, Grid.height() + Rows * RowHeight + RowHeight / 2 -
                                 Grid.viewport()->height());
        }
        QApplication::processEvents();
        ASSERT_EQ(Grid.VisibleRows(), Rows);
    }
    // Where the grid stands: result row and column of the current cell, and the top row.
    struct TSpot {
        int Row, Col, Top;
        bool operator==(const TSpot&) const = default;
    };
    TSpot Spot() const { return {Grid.CurrentRow(), Grid.CurrentColumn(), Grid.TopRow()}; }
    void Place(TSpot At) {
        Grid.ScrollToRow(At.Top);
        Grid.SetCurrentCell(At.Row, At.Col);
        ASSERT_EQ(Spot(), At);
    }
    // What the screen shows agrees with the spot: row numbers, values, the view's current cell.
    void ExpectShownConsistently(const char* Name) const {
        const QAbstractItemModel* Shown = Grid.model();
        const int Top = Grid.TopRow();
        ASSERT_GT(Shown->rowCount(), 0) << Name;
        EXPECT_LE(Shown->rowCount(), Page + 1) << Name;
        EXPECT_EQ(Shown->headerData(0, Qt::Vertical).toInt(), Top + 1) << Name;
        EXPECT_EQ(Shown->index(0, 1).data().toString(), QStringLiteral("r%1c1").arg(Top)) << Name;
        const QModelIndex Cur = Grid.currentIndex();
        if (Grid.CurrentRow() >= Top && Grid.CurrentRow() < Top + Shown->rowCount()) {
            EXPECT_EQ(Cur, Shown->index(Grid.CurrentRow() - Top, Grid.CurrentColumn())) << Name;
            EXPECT_TRUE(Grid.selectionModel()->isSelected(Cur)) << Name;
        } else {
            EXPECT_FALSE(Cur.isValid()) << Name;
        }
        EXPECT_EQ(Grid.RowScrollBar()->value(), Top) << Name;
    }

    TRowsModel Model;
    TDBGrid Grid;
};

constexpr int N = 10'000'000;

struct TKey {
    Qt::Key Key;
    Qt::KeyboardModifiers Mods = Qt::NoModifier;
};

TEST_F(DBGridSlice, KeysMoveInResultRows) {
    const TKey Down{Qt::Key_Down}, Up{Qt::Key_Up}, Right{Qt::Key_Right}, PgDn{Qt::Key_PageDown},
        PgUp{Qt::Key_PageUp}, Home{Qt::Key_Home}, End{Qt::Key_End},
        CtrlHome{Qt::Key_Home, Qt::ControlModifier}, CtrlEnd{Qt::Key_End, Qt::ControlModifier},
        Tab{Qt::Key_Tab}, BackTab{Qt::Key_Backtab, Qt::ShiftModifier};
    struct Case {
        const char* Name;
        TSpot From;
        std::vector<TKey> Keys;
        TSpot Want;
    } const Cases[] = {
        {"down inside the page", {5, 0, 0}, {Down}, {6, 0, 0}},
        {"down from the last whole row scrolls one", {9, 1, 0}, {Down}, {10, 1, 1}},
        {"up from the top row scrolls one", {100, 1, 100}, {Up}, {99, 1, 99}},
        {"up at the first row stays", {0, 0, 0}, {Up}, {0, 0, 0}},
        {"down at the last row stays", {N - 1, 0, N - 10}, {Down}, {N - 1, 0, N - 10}},
        {"page down keeps the place on screen", {3, 2, 0}, {PgDn}, {13, 2, 10}},
        {"page down near the end", {N - 5, 0, N - 12}, {PgDn}, {N - 1, 0, N - 10}},
        {"page up keeps the place on screen", {505, 0, 500}, {PgUp}, {495, 0, 490}},
        {"page up near the start", {5, 0, 3}, {PgUp}, {0, 0, 0}},
        {"ctrl+end", {0, 0, 0}, {CtrlEnd}, {N - 1, 2, N - 10}},
        {"ctrl+end then up", {0, 0, 0}, {CtrlEnd, Up}, {N - 2, 2, N - 10}},
        {"ctrl+home", {N - 1, 2, N - 10}, {CtrlHome}, {0, 0, 0}},
        {"home and end stay in the row", {55, 1, 50}, {Home}, {55, 0, 50}},
        {"end", {55, 1, 50}, {End}, {55, 2, 50}},
        {"right at the last column stays", {55, 2, 50}, {Right}, {55, 2, 50}},
        {"tab over the last column and the slice edge", {9, 1, 0}, {Tab, Tab}, {10, 0, 1}},
        {"shift+tab over the first column and the top", {100, 0, 100}, {BackTab}, {99, 2, 99}},
        {"tab at the last cell stays", {N - 1, 2, N - 10}, {Tab}, {N - 1, 2, N - 10}},
        {"shift+tab at the first cell stays", {0, 0, 0}, {BackTab}, {0, 0, 0}},
    };
    for (const Case& C : Cases) {
        Place(C.From);
        for (const TKey& K : C.Keys) QTest::keyClick(&Grid, K.Key, K.Mods);
        EXPECT_EQ(Spot(), C.Want) << C.Name << ": row " << Grid.CurrentRow() << " col "
                                  << Grid.CurrentColumn() << " top " << Grid.TopRow();
        ExpectShownConsistently(C.Name);
        EXPECT_TRUE(Grid.hasFocus()) << C.Name;
    }
    // The view only ever holds the rows on screen.
    EXPECT_LE(Grid.verticalHeader()->count(), Page + 1);
}

// Keys move the current cell back into sight when it was scrolled away, and copy takes it
// from wherever it is.
TEST_F(DBGridSlice, CurrentCellOutOfSightStaysCurrent) {
    Place({5, 1, 0});
    Grid.ScrollToRow(1000);
    EXPECT_EQ(Spot(), (TSpot{5, 1, 1000}));
    ExpectShownConsistently("scrolled away");
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "r5c1");
    Grid.ScrollToRow(3); // back in sight: shown as current again
    ExpectShownConsistently("back");
    Grid.ScrollToRow(1000);
    QTest::keyClick(&Grid, Qt::Key_Down);
    EXPECT_EQ(Spot(), (TSpot{6, 1, 6}));
}

TEST_F(DBGridSlice, ScrollBarDragWheelAndClick) {
    Place({0, 0, 0});
    QScrollBar* Bar = Grid.RowScrollBar();
    ASSERT_TRUE(Bar->isVisible());
    EXPECT_EQ(Bar->maximum(), N - Page);

    // Drag the handle to the middle of the groove with the mouse.
    QStyleOptionSlider Opt;
    Opt.initFrom(Bar);
    Opt.orientation = Qt::Vertical;
    Opt.minimum = Bar->minimum();
    Opt.maximum = Bar->maximum();
    Opt.sliderPosition = Opt.sliderValue = Bar->value();
    Opt.pageStep = Bar->pageStep();
    Opt.singleStep = Bar->singleStep();
    const QRect Handle =
        Bar->style()->subControlRect(QStyle::CC_ScrollBar, &Opt, QStyle::SC_ScrollBarSlider, Bar);
    const QRect Groove =
        Bar->style()->subControlRect(QStyle::CC_ScrollBar, &Opt, QStyle::SC_ScrollBarGroove, Bar);
    ASSERT_GT(Groove.height(), Handle.height());
    QTest::mousePress(Bar, Qt::LeftButton, {}, Handle.center());
    const QPoint Middle(Handle.center().x(), Groove.top() + Groove.height() / 2);
    QMouseEvent Move(QEvent::MouseMove, Middle, Bar->mapToGlobal(Middle), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Bar, &Move);
    QTest::mouseRelease(Bar, Qt::LeftButton, {}, Middle);
    const int Top = Grid.TopRow();
    EXPECT_NEAR(Top, N / 2, N / (Groove.height() - Handle.height()) + 1);
    EXPECT_EQ(Grid.CurrentRow(), 0);
    ExpectShownConsistently("dragged");
    // What the screen and the accessibility bridge show is that part of the result.
    const QModelIndex FirstShown = Grid.indexAt(QPoint(2, 2));
    EXPECT_EQ(FirstShown.data().toString(), QStringLiteral("r%1c0").arg(Top));
    QAccessibleInterface* Table = QAccessible::queryAccessibleInterface(&Grid);
    ASSERT_NE(Table, nullptr);
    ASSERT_NE(Table->tableInterface(), nullptr);
    EXPECT_EQ(Table->tableInterface()->rowDescription(0), QString::number(Top + 1));
    EXPECT_EQ(Table->tableInterface()->cellAt(1, 2)->text(QAccessible::Name),
              QStringLiteral("r%1c2").arg(Top + 1));

    // One notch of the wheel scrolls three rows and leaves the current cell.
    const QPoint At = Grid.viewport()->rect().center();
    QWheelEvent Wheel(At, Grid.viewport()->mapToGlobal(At), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Grid.viewport(), &Wheel);
    EXPECT_EQ(Spot(), (TSpot{0, 0, Top + QApplication::wheelScrollLines()}));
    ExpectShownConsistently("wheel");

    // A click makes the cell under the mouse current; in the part-shown last row it scrolls
    // that row into whole sight.
    const int Top2 = Grid.TopRow();
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {},
                      Grid.visualRect(Grid.model()->index(3, 1)).center());
    EXPECT_EQ(Spot(), (TSpot{Top2 + 3, 1, Top2}));
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {},
                      Grid.visualRect(Grid.model()->index(Page, 2)).center());
    EXPECT_EQ(Grid.CurrentRow(), Top2 + Page);
    for (int I = 0; I < 200 && Grid.TopRow() == Top2; ++I) QTest::qWait(10);
    EXPECT_EQ(Spot(), (TSpot{Top2 + Page, 2, Top2 + 1}));
    ExpectShownConsistently("clicked");
}

// A taller grid shows more rows; at the end it keeps the last row at the bottom.
TEST_F(DBGridSlice, ResizingChangesTheSlice) {
    Place({N - 1, 2, N - 10});
    FitRows(20);
    EXPECT_EQ(Spot(), (TSpot{N - 1, 2, N - 20}));
    EXPECT_EQ(Grid.model()->rowCount(), 20);
    Place({500, 0, 495});
    FitRows(4);
    EXPECT_EQ(Grid.model()->rowCount(), 5);
    EXPECT_EQ(Grid.TopRow(), 495);
    EXPECT_EQ(Grid.RowScrollBar()->pageStep(), 4);
}

// The result shrinks under a grid scrolled to its end, then closes, then comes back.
TEST_F(DBGridSlice, ResultShrinksAndClosesWhileScrolledDeep) {
    Place({N - 1, 2, N - 10});
    Model.RemoveTail(100);
    EXPECT_EQ(Spot(), (TSpot{99, 2, 90}));
    ExpectShownConsistently("shrunk");
    EXPECT_EQ(Grid.RowScrollBar()->maximum(), 90);

    Model.Reset(0);
    EXPECT_EQ(Grid.model()->rowCount(), 0);
    EXPECT_EQ(Spot(), (TSpot{-1, -1, 0}));
    EXPECT_FALSE(Grid.RowScrollBar()->isVisible());
    QTest::keyClick(&Grid, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&Grid, Qt::Key_Tab);
    EXPECT_EQ(Spot(), (TSpot{-1, -1, 0}));
    EXPECT_TRUE(Grid.hasFocus());

    Model.Reset(N);
    EXPECT_EQ(Spot(), (TSpot{-1, -1, 0}));
    ExpectShownConsistently("new result");
    QTest::keyClick(&Grid, Qt::Key_Down); // the first key makes the top row's first cell current
    EXPECT_EQ(Spot(), (TSpot{0, 0, 0}));
}

// More cells than an int counts (3M rows x 1000 columns): Tab still steps one cell.
TEST(DBGrid, TabStepsCellsBeyondIntRange) {
    TRowsModel Model(3'000'000, 1000);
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
        Grid.SetCurrentCell(C.Row, C.Col);
        QTest::keyClick(&Grid, C.Key,
                        C.Key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(Grid.CurrentRow(), C.WantRow) << C.Row << ',' << C.Col;
        EXPECT_EQ(Grid.CurrentColumn(), C.WantCol) << C.Row << ',' << C.Col;
        // Sideways the view follows the current cell.
        EXPECT_TRUE(Grid.viewport()->rect().contains(Grid.visualRect(Grid.currentIndex())))
            << C.Row << ',' << C.Col;
    }
}

} // namespace
