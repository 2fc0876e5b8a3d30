#include "DBGrid.h"
#include "QtTestSupport.h"
#include "RowFetcher.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <initializer_list>
#include <set>
#include <vector>

namespace {

// A result whose cells are named after their place ("r12c0") unless Values says otherwise, row
// numbers 1-based in the row indicator: enough to tell which result row a screen row shows.
// It records which rows were read and whether the busy cursor showed meanwhile.
class TRowsModel : public QAbstractTableModel {
public:
    TRowsModel(int Rows, int Cols) : FRows(Rows), FCols(Cols) {}
    int rowCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : FRows; }
    int columnCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : FCols; }
    QVariant data(const QModelIndex& I, int Role) const override {
        if (Role != Qt::DisplayRole && Role != Qt::EditRole) return {};
        Reads.insert(I.row());
        const QCursor* C = QApplication::overrideCursor();
        BusyWhileReading = BusyWhileReading && C && C->shape() == Qt::WaitCursor;
        if (Values) return Values(I.row(), I.column());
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

    std::function<QVariant(int, int)> Values;
    mutable std::set<int> Reads;
    mutable bool BusyWhileReading = true;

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
    // What the screen shows is that part of the result; the accessible table's cell under
    // the mouse is that result row.
    const QModelIndex FirstShown = Grid.indexAt(QPoint(2, 2));
    EXPECT_EQ(FirstShown.data().toString(), QStringLiteral("r%1c0").arg(Top));
    QAccessibleInterface* Table = QAccessible::queryAccessibleInterface(&Grid);
    ASSERT_NE(Table, nullptr);
    ASSERT_NE(Table->tableInterface(), nullptr);
    EXPECT_EQ(Table->tableInterface()->rowDescription(Top), QString::number(Top + 1));
    const QPoint Second =
        Grid.viewport()->mapToGlobal(Grid.visualRect(Grid.model()->index(1, 2)).center());
    QAccessibleInterface* Under = Table->childAt(Second.x(), Second.y());
    ASSERT_NE(Under, nullptr);
    EXPECT_EQ(Under->text(QAccessible::Name), QStringLiteral("r%1c2").arg(Top + 1));
    EXPECT_EQ(Under, Table->tableInterface()->cellAt(Top + 1, 2));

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

namespace {

// The shown grid, with nothing read yet as far as the tests below are concerned.
class DBGridProbe : public DBGridSlice {
protected:
    DBGridProbe() { Model.Reads.clear(); }
    QAccessibleTableInterface* Table() {
        QAccessibleInterface* I = QAccessible::queryAccessibleInterface(&Grid);
        return I ? I->tableInterface() : nullptr;
    }
    QPoint CellCenter(int ShownRow, int Col) const {
        return Grid.visualRect(Grid.model()->index(ShownRow, Col)).center();
    }
};

// Assistive technology sees every row of the result, and reading a cell reads only its row.
TEST_F(DBGridProbe, AccessibleTableIsTheWholeResult) {
    QAccessibleTableInterface* T = Table();
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->rowCount(), N);
    EXPECT_EQ(T->columnCount(), 3);
    EXPECT_EQ(T->columnDescription(1), "c1");
    EXPECT_EQ(T->rowDescription(4'999'999), "5000000");
    QAccessibleInterface* Whole = QAccessible::queryAccessibleInterface(&Grid);
    EXPECT_EQ(Whole->childCount(), (N + 1) * 4); // titles and row numbers included

    QAccessibleInterface* Cell = T->cellAt(5'000'000, 1);
    ASSERT_NE(Cell, nullptr);
    EXPECT_TRUE(Model.Reads.empty()) << "made without reading";
    EXPECT_EQ(Cell->text(QAccessible::Name), "r5000000c1");
    EXPECT_EQ(Model.Reads, std::set<int>{5'000'000});
    EXPECT_EQ(Cell->role(), QAccessible::Cell);
    EXPECT_EQ(T->cellAt(5'000'000, 1), Cell) << "the same object each time";
    EXPECT_EQ(Cell->parent(), Whole);
    EXPECT_TRUE(Cell->state().invisible) << "not on screen";
    EXPECT_TRUE(Cell->rect().isEmpty());
    QAccessibleTableCellInterface* C = Cell->tableCellInterface();
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->rowIndex(), 5'000'000);
    EXPECT_EQ(C->columnIndex(), 1);
    ASSERT_EQ(C->columnHeaderCells().size(), 1);
    EXPECT_EQ(C->columnHeaderCells()[0]->text(QAccessible::Name), "c1");
    EXPECT_EQ(C->columnHeaderCells()[0]->role(), QAccessible::ColumnHeader);
    ASSERT_EQ(C->rowHeaderCells().size(), 1);
    EXPECT_EQ(C->rowHeaderCells()[0]->text(QAccessible::Name), "5000001");
    const int Index = Whole->indexOfChild(Cell);
    EXPECT_EQ(Index, (5'000'000 + 1) * 4 + 2);
    EXPECT_EQ(Whole->child(Index), Cell);
    EXPECT_EQ(Whole->child(2)->text(QAccessible::Name), "c1");
    EXPECT_EQ(Whole->child(4 * 7)->text(QAccessible::Name), "7");
    EXPECT_EQ(T->cellAt(N, 0), nullptr);
    EXPECT_EQ(T->cellAt(0, 3), nullptr);

    // A cell on screen has its place and its state.
    Grid.SetCurrentCell(3, 2);
    QAccessibleInterface* Shown = T->cellAt(3, 2);
    EXPECT_FALSE(Shown->state().invisible);
    EXPECT_TRUE(Shown->state().focused);
    EXPECT_TRUE(Shown->tableCellInterface()->isSelected());
    EXPECT_EQ(Shown->rect(), QRect(Grid.viewport()->mapToGlobal(
                                       Grid.visualRect(Grid.model()->index(3, 2)).topLeft()),
                                   Grid.visualRect(Grid.model()->index(3, 2)).size()));
    EXPECT_EQ(Whole->focusChild(), Shown);

    // The block selection in result rows.
    Grid.SelectBlock(4'000'000, 0, 4'000'009, 2);
    EXPECT_EQ(T->selectedCellCount(), 30);
    EXPECT_EQ(T->selectedRowCount(), 10);
    EXPECT_EQ(T->selectedRows().front(), 4'000'000);
    EXPECT_TRUE(T->isRowSelected(4'000'005));
    EXPECT_TRUE(T->cellAt(4'000'009, 1)->tableCellInterface()->isSelected());
    EXPECT_FALSE(T->cellAt(4'000'010, 1)->tableCellInterface()->isSelected());
    EXPECT_TRUE(T->selectColumn(1));
    EXPECT_EQ(T->selectedColumns(), QList<int>{1});
    EXPECT_EQ(T->selectedCellCount(), N);

    // A new, smaller result: the table follows it.
    Model.Reset(20);
    EXPECT_EQ(T->rowCount(), 20);
    EXPECT_EQ(T->cellAt(5'000'000, 1), nullptr);
    EXPECT_EQ(T->cellAt(19, 1)->text(QAccessible::Name), "r19c1");
}

// The current cell as assistive technology asks for it after each move (a focus event names
// it): that cell of the result, wherever it is.
TEST_F(DBGridProbe, FocusedCellFollowsEveryMove) {
    QAccessibleInterface* Whole = QAccessible::queryAccessibleInterface(&Grid);
    std::vector<std::pair<int, int>> Focused;
    auto Record = [&] {
        QAccessibleInterface* F = Whole->focusChild();
        ASSERT_NE(F, nullptr);
        EXPECT_TRUE(F->state().focused);
        Focused.emplace_back(F->tableCellInterface()->rowIndex(),
                             F->tableCellInterface()->columnIndex());
    };
    Grid.SetCurrentCell(0, 0);
    Record();
    for (TKey K : {TKey{Qt::Key_Down}, TKey{Qt::Key_PageDown},
                   TKey{Qt::Key_End, Qt::ControlModifier}, TKey{Qt::Key_Tab, Qt::ShiftModifier}}) {
        QTest::keyClick(&Grid, K.Key, K.Mods);
        Record();
    }
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, CellCenter(2, 1));
    Record();
    const std::vector<std::pair<int, int>> Want{{0, 0},     {1, 0},     {11, 0},
                                                {N - 1, 2}, {N - 1, 1}, {N - Page + 2, 1}};
    EXPECT_EQ(Focused, Want);
    EXPECT_LE(Model.Reads.size(), size_t(4 * (Page + 1))) << "only rows on screen were read";
}

// More rows than an int counts cells of: rows and columns still reach every cell.
TEST(DBGridAccessible, LargestResult) {
    TRowsModel Model(INT_MAX, 3);
    TDBGrid Grid;
    Grid.setModel(&Model);
    Model.Reads.clear();
    QAccessibleInterface* Whole = QAccessible::queryAccessibleInterface(&Grid);
    QAccessibleTableInterface* T = Whole->tableInterface();
    EXPECT_EQ(T->rowCount(), INT_MAX);
    QAccessibleInterface* Last = T->cellAt(INT_MAX - 1, 2);
    ASSERT_NE(Last, nullptr);
    EXPECT_EQ(Last->text(QAccessible::Name), QStringLiteral("r%1c2").arg(INT_MAX - 1));
    EXPECT_EQ(Last->tableCellInterface()->rowHeaderCells()[0]->text(QAccessible::Name),
              QString::number(INT_MAX));
    EXPECT_EQ(Whole->childCount(), INT_MAX);
    EXPECT_EQ(Whole->indexOfChild(Last), -1); // beyond what a child index can name
    EXPECT_EQ(Model.Reads, std::set<int>{INT_MAX - 1});
}

} // namespace

namespace {

// Shift with the keys, Shift+click, a drag, the titles and Ctrl+A select blocks of result rows;
// the view shows the part on screen.
TEST_F(DBGridProbe, BlocksSelectInResultRows) {
    const TKey SDown{Qt::Key_Down, Qt::ShiftModifier}, SRight{Qt::Key_Right, Qt::ShiftModifier},
        SPgDn{Qt::Key_PageDown, Qt::ShiftModifier}, SUp{Qt::Key_Up, Qt::ShiftModifier},
        SCtrlEnd{Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier}, Down{Qt::Key_Down},
        Tab{Qt::Key_Tab}, CtrlA{Qt::Key_A, Qt::ControlModifier};
    struct Case {
        const char* Name;
        int Row, Col;
        std::vector<TKey> Keys;
        TCellBlock Want;
        int WantRow, WantCol;
    } const Cases[] = {
        {"shift+down twice", 5, 0, {SDown, SDown}, {5, 7, 0, 0}, 7, 0},
        {"shift+right, shift+page down", 5, 0, {SRight, SPgDn}, {5, 15, 0, 1}, 15, 1},
        {"back over the anchor", 5, 1, {SUp, SUp}, {3, 5, 1, 1}, 3, 1},
        {"to the end", 3, 1, {SCtrlEnd}, {3, N - 1, 1, 2}, N - 1, 2},
        {"a plain move collapses it", 5, 0, {SDown, SDown, Down}, {8, 8, 0, 0}, 8, 0},
        {"tab collapses it", 5, 0, {SRight, Tab}, {5, 5, 2, 2}, 5, 2},
        {"ctrl+a: all, the current cell stays", 5, 1, {CtrlA}, {0, N - 1, 0, 2}, 5, 1},
        {"ctrl+a then a move", 5, 1, {CtrlA, Down}, {6, 6, 1, 1}, 6, 1},
    };
    for (const Case& C : Cases) {
        Grid.SetCurrentCell(C.Row, C.Col);
        for (const TKey& K : C.Keys) QTest::keyClick(&Grid, K.Key, K.Mods);
        const TCellBlock B = Grid.Selection();
        EXPECT_EQ(B, C.Want) << C.Name << ": " << B.Top << '-' << B.Bottom << ", " << B.Left << '-'
                             << B.Right;
        EXPECT_EQ(Grid.CurrentRow(), C.WantRow) << C.Name;
        EXPECT_EQ(Grid.CurrentColumn(), C.WantCol) << C.Name;
        // The view's selection: the block's part on screen, nothing else.
        const int Top = Grid.TopRow(), Shown = Grid.model()->rowCount();
        for (int R = 0; R < Shown; ++R)
            for (int Col = 0; Col < 3; ++Col)
                EXPECT_EQ(Grid.selectionModel()->isSelected(Grid.model()->index(R, Col)),
                          B.Contains(Top + R, Col))
                    << C.Name << " at " << Top + R << ',' << Col;
    }
    EXPECT_TRUE(Model.Reads.size() < 1000) << "selecting reads no rows beyond the screen";

    // Click, then Shift+click.
    Grid.ScrollToRow(1000);
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, CellCenter(2, 0));
    QTest::mouseClick(Grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCenter(5, 2));
    EXPECT_EQ(Grid.Selection(), (TCellBlock{1002, 1005, 0, 2}));

    // A drag, held below the grid, goes on selecting rows that come into sight.
    QTest::mousePress(Grid.viewport(), Qt::LeftButton, {}, CellCenter(1, 1));
    auto MoveMouse = [&](QPoint To) {
        QMouseEvent Move(QEvent::MouseMove, To, Grid.viewport()->mapToGlobal(To), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Grid.viewport(), &Move);
    };
    MoveMouse(CellCenter(4, 2));
    EXPECT_EQ(Grid.Selection(), (TCellBlock{1001, 1004, 1, 2}));
    MoveMouse(QPoint(CellCenter(4, 2).x(), Grid.viewport()->height() + 20));
    for (int I = 0; I < 200 && Grid.Selection().Bottom < 1030; ++I) QTest::qWait(10);
    QTest::mouseRelease(Grid.viewport(), Qt::LeftButton, {},
                        QPoint(CellCenter(4, 2).x(), Grid.viewport()->height() + 20));
    const TCellBlock Dragged = Grid.Selection();
    EXPECT_EQ(Dragged.Top, 1001);
    EXPECT_GE(Dragged.Bottom, 1030);
    EXPECT_EQ(Grid.CurrentRow(), Dragged.Bottom);
    EXPECT_EQ(Grid.TopRow(), Dragged.Bottom - Page + 1) << "the dragged row is in sight";
    QTest::qWait(120);
    EXPECT_EQ(Grid.Selection(), Dragged) << "the release ends the drag";

    // A title selects its whole column, Shift+title the columns between; a row number the
    // row.
    QHeaderView* Titles = Grid.horizontalHeader();
    const int Top = Grid.TopRow();
    QTest::mouseClick(Titles->viewport(), Qt::LeftButton, {},
                      QPoint(Titles->sectionViewportPosition(1) + 5, Titles->height() / 2));
    EXPECT_EQ(Grid.Selection(), (TCellBlock{0, N - 1, 1, 1}));
    EXPECT_EQ(Grid.TopRow(), Top) << "choosing a column scrolls nothing";
    QTest::mouseClick(Titles->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      QPoint(Titles->sectionViewportPosition(2) + 5, Titles->height() / 2));
    EXPECT_EQ(Grid.Selection(), (TCellBlock{0, N - 1, 1, 2}));
    QHeaderView* Numbers = Grid.verticalHeader();
    QTest::mouseClick(Numbers->viewport(), Qt::LeftButton, {},
                      QPoint(Numbers->width() / 2, Numbers->sectionViewportPosition(3) + 5));
    EXPECT_EQ(Grid.Selection(), (TCellBlock{Top + 3, Top + 3, 0, 2}));
}

// What Ctrl+C puts on the clipboard: the values as spreadsheets read them, whole.
TEST_F(DBGridProbe, CopyPutsTextAndHtml) {
    const QString Long(5000, QLatin1Char('x'));
    Model.Values = [&](int Row, int Col) -> QVariant {
        static const QString Cells[3][3] = {{"plain", "tab\there", "two\nlines"},
                                            {"say \"hi\"", "a<b&c", QString::fromUtf8("Grüße")},
                                            {"", "cr\rend", "x"}};
        if (Row < 3) return Cells[Row][Col];
        return Row == 3 && Col == 0 ? QVariant(Long) : QVariant(QStringLiteral("v"));
    };
    auto Copied = [] { return QGuiApplication::clipboard()->mimeData(); };

    Grid.SelectBlock(0, 0, 2, 2);
    Model.BusyWhileReading = true;
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(Model.BusyWhileReading);
    EXPECT_EQ(Copied()->text(), QString::fromUtf8("plain\t\"tab\there\"\t\"two\nlines\"\n"
                                                  "\"say \"\"hi\"\"\"\ta<b&c\tGrüße\n"
                                                  "\t\"cr\rend\"\tx\n"));
    // Under the names X clients ask for: text/plain becomes UTF8_STRING and STRING.
    EXPECT_TRUE(Copied()->formats().contains("text/plain"))
        << Copied()->formats().join(' ').toStdString();
    const QString Html = Copied()->html();
    for (const char* Part :
         {"<tr><td>plain</td><td>tab\there</td><td>two<br>lines</td></tr>",
          "<tr><td>say &quot;hi&quot;</td><td>a&lt;b&amp;c</td><td>Grüße</td></tr>",
          "<tr><td></td><td>cr<br>end</td><td>x</td></tr>", "<meta charset=\"utf-8\">"})
        EXPECT_TRUE(Html.contains(QString::fromUtf8(Part))) << Part << '\n' << Html.toStdString();
    EXPECT_FALSE(Html.contains("<th>")) << "not every row: no titles";

    // One cell: its whole value as it stands, not the display's shortened one.
    Grid.SetCurrentCell(3, 0);
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Copied()->text(), Long);
    Grid.SetCurrentCell(0, 2);
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Copied()->text(), "two\nlines");

    // Whole columns come with their titles.
    Model.Reset(4);
    Model.Values = {};
    Grid.SetCurrentCell(0, 1);
    QTest::keyClick(&Grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Copied()->text(), "c0\tc1\tc2\nr0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2\n"
                                "r2c0\tr2c1\tr2c2\nr3c0\tr3c1\tr3c2\n");
    EXPECT_TRUE(Copied()->html().contains("<tr><th>c0</th><th>c1</th><th>c2</th></tr>"));
}

// A copy beyond the limit is refused with a message and leaves the clipboard alone; one that
// cannot fit is refused before a row is read.
TEST_F(DBGridProbe, CopyBeyondTheLimitIsRefused) {
    TRecordingPresenter Boxes;
    Boxes.Real = false;
    TApplication App(*qApp);
    App.SetPresenter(&Boxes);
    QGuiApplication::clipboard()->setText("before");

    Grid.SetCopyLimit(1000);
    Grid.SelectBlock(0, 0, 40, 2); // 41 rows of about 15 bytes in text, 45 in HTML
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text,
              QString::fromUtf8("Die Auswahl ist zu groß für die Zwischenablage (mehr als 1000 "
                                "Bytes Text); bitte weniger Zeilen oder Spalten auswählen."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor is gone again";
    Grid.SelectBlock(0, 0, 9, 2);
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("r0c0\tr0c1"));

    // Ctrl+A over 10,000,000 rows: 30,000,000 cells cannot fit in 256 MiB.
    Grid.SetCopyLimit(TDBGrid::DefaultCopyLimit);
    Model.Reads.clear();
    QTest::keyClick(&Grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(Boxes.Shown.size(), 2u);
    EXPECT_TRUE(Boxes.Shown[1].Text.contains("256 MiB")) << Boxes.Shown[1].Text.toStdString();
    EXPECT_TRUE(Model.Reads.empty());
}

} // namespace

namespace {

// Columns start as wide as their titles and the first screen's values need (up to a cap); a
// double click on a title's edge fits the column to the rows on screen; none other counts.
TEST(DBGridColumns, StartFittedAndFitToTheScreenOnDoubleClick) {
    TRowsModel Model(10'000, 3);
    const QString Wide(60, QLatin1Char('w')), Later(30, QLatin1Char('y')),
        Far(200, QLatin1Char('z'));
    Model.Values = [&](int Row, int Col) -> QVariant {
        if (Col == 0) return QStringLiteral("1");
        if (Col == 1) return Wide;
        return Row == 500 ? Later : Row == 5000 ? Far : QStringLiteral("v");
    };
    TDBGrid Grid;
    Grid.verticalHeader()->setDefaultSectionSize(RowHeight);
    Grid.resize(600, 300);
    Grid.show();
    Grid.setModel(&Model);
    QApplication::processEvents();
    QHeaderView* Titles = Grid.horizontalHeader();
    const QFontMetrics Metrics(Grid.font());
    auto Needs = [&](int Col) {
        return std::max(static_cast<QAbstractItemView&>(Grid).sizeHintForColumn(Col),
                        Titles->sectionSizeHint(Col));
    };
    EXPECT_EQ(Titles->sectionSize(0), Needs(0));
    EXPECT_LT(Titles->sectionSize(0), Titles->defaultSectionSize()) << "narrow values, narrow";
    EXPECT_GT(Needs(1), Grid.MaxFitWidth());
    EXPECT_EQ(Titles->sectionSize(1), Grid.MaxFitWidth()) << "capped";
    EXPECT_LT(Titles->sectionSize(2), Metrics.horizontalAdvance(Later));
    EXPECT_EQ(Titles->sectionResizeMode(2), QHeaderView::Interactive) << "drag-resizing stays";

    Grid.ScrollToRow(495);
    const int Before = Titles->sectionSize(2);
    const QPoint Edge(Titles->sectionViewportPosition(2) + Titles->sectionSize(2) - 1,
                      Titles->height() / 2);
    QTest::mouseDClick(Titles->viewport(), Qt::LeftButton, {}, Edge);
    EXPECT_GT(Titles->sectionSize(2), Before);
    EXPECT_GE(Titles->sectionSize(2), Metrics.horizontalAdvance(Later));
    EXPECT_LT(Titles->sectionSize(2), Metrics.horizontalAdvance(Far)) << "row 5000 is not shown";
    EXPECT_EQ(Model.Reads.count(5000), 0u);

    // A new result starts fitted again.
    Titles->resizeSection(0, 300);
    Model.Reset(10);
    EXPECT_EQ(Titles->sectionSize(0), Needs(0));
}

} // namespace

namespace {

// The most rows a grid shows: every key and position at the end, and beyond it, in 64 bits.
class DBGridLargest : public DBGridSlice {
protected:
    DBGridLargest() : DBGridSlice(INT_MAX, 3) {}
};

TEST_F(DBGridLargest, KeysAndPositionsAtTheEnd) {
    constexpr int M = INT_MAX;
    const TKey Down{Qt::Key_Down}, PgDn{Qt::Key_PageDown}, PgUp{Qt::Key_PageUp},
        CtrlEnd{Qt::Key_End, Qt::ControlModifier}, Tab{Qt::Key_Tab},
        BackTab{Qt::Key_Backtab, Qt::ShiftModifier}, SPgDn{Qt::Key_PageDown, Qt::ShiftModifier};
    struct Case {
        const char* Name;
        TSpot From;
        std::vector<TKey> Keys;
        TSpot Want;
    } const Cases[] = {
        {"page down near the end", {M - 5, 0, M - 12}, {PgDn}, {M - 1, 0, M - 10}},
        {"page down at the end", {M - 1, 1, M - 10}, {PgDn}, {M - 1, 1, M - 10}},
        {"down at the end", {M - 1, 1, M - 10}, {Down}, {M - 1, 1, M - 10}},
        {"page up from the end", {M - 1, 0, M - 10}, {PgUp}, {M - 11, 0, M - 20}},
        {"ctrl+end", {0, 0, 0}, {CtrlEnd}, {M - 1, 2, M - 10}},
        {"tab at the last cell", {M - 1, 2, M - 10}, {Tab}, {M - 1, 2, M - 10}},
        {"shift+tab from the last row", {M - 1, 0, M - 10}, {BackTab}, {M - 2, 2, M - 10}},
        {"shift+page down near the end", {M - 5, 1, M - 12}, {SPgDn}, {M - 1, 1, M - 10}},
    };
    for (const Case& C : Cases) {
        Place(C.From);
        for (const TKey& K : C.Keys) QTest::keyClick(&Grid, K.Key, K.Mods);
        EXPECT_EQ(Spot(), C.Want) << C.Name << ": row " << Grid.CurrentRow() << " col "
                                  << Grid.CurrentColumn() << " top " << Grid.TopRow();
        ExpectShownConsistently(C.Name);
    }
    EXPECT_EQ(Grid.Selection(), (TCellBlock{M - 5, M - 1, 1, 1})) << "the last case's block";
    EXPECT_EQ(Grid.Selection().Cells(), 5);
    EXPECT_EQ(Grid.model()->headerData(Grid.model()->rowCount() - 1, Qt::Vertical).toInt(), M);
    EXPECT_EQ(Grid.RowScrollBar()->maximum(), M - Page);

    // Positions beyond the result and before it are clamped, never wrapped.
    Grid.ScrollToRow(qint64(1) << 40);
    EXPECT_EQ(Grid.TopRow(), M - Page);
    Grid.SetCurrentCell(qint64(M) + 5, 7);
    EXPECT_EQ(Spot(), (TSpot{M - 1, 2, M - Page}));
    Grid.ScrollToRow(-5);
    EXPECT_EQ(Grid.TopRow(), 0);
    Grid.SelectBlock(-(qint64(1) << 40), 0, qint64(1) << 40, 2);
    EXPECT_EQ(Grid.Selection(), (TCellBlock{0, M - 1, 0, 2}));
    EXPECT_EQ(Grid.Selection().Cells(), qint64(M) * 3);
    QTest::keyClick(&Grid, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(Grid.Selection(), (TCellBlock{0, M - 2, 0, 2}));
}

} // namespace

namespace {

// A result read in pages of 64 rows, which must have been fetched before a paint reads them.
class TPagedModel : public TRowsModel, public IRowFetcher {
public:
    using TRowsModel::TRowsModel;
    void FetchRows(int64_t First, int64_t Last) override {
        for (int64_t Row = First; Row <= Last; ++Row) Fetched.insert(Row / 64);
    }
    QVariant data(const QModelIndex& I, int Role) const override {
        if (Role == Qt::DisplayRole && !Fetched.count(I.row() / 64)) ReadUnfetched.insert(I.row());
        if (FailFrom >= 0 && I.row() >= FailFrom) Failed = true;
        if (Failed) return {};
        return TRowsModel::data(I, Role);
    }
    bool ReadFailed() const override { return Failed; }
    std::set<int64_t> Fetched;
    mutable std::set<int> ReadUnfetched;
    // From this row on reading fails, as a result whose server is gone: cells read empty.
    int64_t FailFrom = -1;
    mutable bool Failed = false;
};

// Every way of bringing rows into sight fetches them before the grid repaints.
TEST(DBGridFetch, RowsAreFetchedBeforeThePaint) {
    TPagedModel Model(10'000'000, 3);
    TDBGrid Grid;
    Grid.verticalHeader()->setDefaultSectionSize(RowHeight);
    Grid.setModel(&Model);
    Grid.resize(400, 300);
    Grid.show();
    Grid.setFocus();
    QApplication::processEvents();
    struct Case {
        const char* Name;
        std::function<void()> Act;
    } const Cases[] = {
        {"page down", [&] { QTest::keyClick(&Grid, Qt::Key_PageDown); }},
        {"ctrl+end", [&] { QTest::keyClick(&Grid, Qt::Key_End, Qt::ControlModifier); }},
        {"scroll bar", [&] { Grid.RowScrollBar()->setValue(5'000'000); }},
        {"wheel",
         [&] {
             const QPoint At = Grid.viewport()->rect().center();
             QWheelEvent Wheel(At, Grid.viewport()->mapToGlobal(At), {}, QPoint(0, -1200),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(Grid.viewport(), &Wheel);
         }},
        {"a far cell", [&] { Grid.SetCurrentCell(7'777'777, 1); }},
        {"taller", [&] { Grid.resize(400, 900); }},
    };
    for (const Case& C : Cases) {
        Model.Fetched.clear();
        Model.ReadUnfetched.clear();
        C.Act();
        Grid.viewport()->repaint();
        QApplication::processEvents();
        EXPECT_FALSE(Model.Fetched.empty()) << C.Name;
        EXPECT_TRUE(Model.ReadUnfetched.empty())
            << C.Name << ": first row read in a paint unfetched " << *Model.ReadUnfetched.begin();
    }
}

// A fetch that fails (or is cancelled) in the middle of a copy leaves the rest of the cells
// empty: the clipboard keeps what it held rather than rows without their values.
TEST(DBGridFetch, ACopyWhoseRowsFailLeavesTheClipboardAlone) {
    TPagedModel Model(1000, 3);
    TDBGrid Grid;
    Grid.setModel(&Model);
    Grid.resize(400, 300);
    Grid.show();
    QApplication::processEvents();
    QGuiApplication::clipboard()->setText("before");
    Model.FailFrom = 500;
    Grid.SelectBlock(0, 0, 999, 2);
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    Model.FailFrom = -1;
    Model.Failed = false;
    QTest::keyClick(&Grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains("r0c0\tr0c1"));
}

} // namespace
