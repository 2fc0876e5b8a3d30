/*
 * Presents the data grid to assistive technology as a table over the whole result, although the
 * view itself holds only the rows on screen. Qt asks the installed factory for a grid's interface;
 * the table made there creates a small object for a cell or title when one is requested, and keeps
 * it registered until it is evicted or the table is reset or destroyed. These objects read text
 * from the source model but positions from the view, so rows are shifted by the grid's top row
 * between the two. A map from grid to table lets the free functions at the end find a table
 * without creating one. The factory must be installed before Qt first asks about a grid.
 */
#include "DBGridAccessible.h"

#include "DBGrid.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <deque>

namespace {

class TGridAccessible;

// Cells and titles of the result; a row of -1 is the column titles' row, a column of -1 the
// row numbers' column (both: the corner).
class TGridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TGridCellAccessible(TDBGrid* Grid, qint64 Row, int Column)
        : FGrid(Grid), FRow(Row), FCol(Column) {}

    bool IsCell() const { return FRow >= 0 && FCol >= 0; }
    qint64 Row() const { return FRow; }
    int Column() const { return FCol; }

    // Checked against the result as it is now, so an object kept from a larger result turns
    // invalid instead of reading past the end. A row or column of -1 passes, which keeps the
    // column titles valid in a result with no rows.
    bool isValid() const override {
        const QAbstractItemModel* M = FGrid ? FGrid->Source() : nullptr;
        return M && FRow < M->rowCount() && FCol < M->columnCount();
    }
    // A cell has no QObject behind it, so Qt knows it only by the id that the table's Cell()
    // registers.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return FGrid ? FGrid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return FGrid ? QAccessible::queryAccessibleInterface(FGrid) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text T) const override {
        if (T != QAccessible::Name || !isValid()) return {};
        const QAbstractItemModel* M = FGrid->Source();
        // Only this cell is read: a screen reader costs at most its page.
        QVariant V;
        if (IsCell()) {
            const QModelIndex Cell = M->index(int(FRow), FCol);
            // The accessible text wins if the model supplies one; the displayed value is the
            // fallback. The corner takes none of the branches and yields an empty string.
            V = M->data(Cell, Qt::AccessibleTextRole);
            if (!V.isValid()) V = M->data(Cell, Qt::DisplayRole);
        } else if (FRow < 0 && FCol >= 0) {
            V = M->headerData(FCol, Qt::Horizontal, Qt::AccessibleTextRole);
            if (!V.isValid()) V = M->headerData(FCol, Qt::Horizontal, Qt::DisplayRole);
        } else if (FRow >= 0) {
            V = M->headerData(int(FRow), Qt::Vertical, Qt::AccessibleTextRole);
            if (!V.isValid()) V = M->headerData(int(FRow), Qt::Vertical, Qt::DisplayRole);
        }
        return V.toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Where the cell is on screen; empty while scrolled out of sight.
    QRect rect() const override {
        if (!isValid()) return {};
        const int Top = FGrid->TopRow();
        const QAbstractItemModel* Shown = FGrid->model();
        // The view numbers its rows from 0 at the top row: with a top row of 1000 and 20 rows
        // shown, result row 1004 is view row 4, while row 1020 is out of sight.
        const bool RowShown = FRow >= Top && FRow < Top + Shown->rowCount();
        QRect R;
        QWidget* On = FGrid->viewport();
        if (IsCell()) {
            if (RowShown) R = FGrid->visualRect(Shown->index(int(FRow - Top), FCol));
        } else if (FRow < 0 && FCol >= 0) {
            QHeaderView* H = FGrid->horizontalHeader();
            On = H->viewport();
            // Titles scroll sideways only, so the row window does not matter here; a column
            // scrolled out is dropped by the clipping below.
            R = QRect(H->sectionViewportPosition(FCol), 0, H->sectionSize(FCol), H->height());
        } else if (FRow >= 0) {
            QHeaderView* H = FGrid->verticalHeader();
            On = H->viewport();
            if (RowShown)
                R = QRect(0, H->sectionViewportPosition(int(FRow - Top)), H->width(),
                          H->sectionSize(int(FRow - Top)));
        }
        // Clips to the widget the cell is drawn in, so a partly visible cell reports just its
        // visible part. The corner never sets R and therefore comes out empty.
        R = R.intersected(On->rect());
        return R.isEmpty() ? QRect() : QRect(On->mapToGlobal(R.topLeft()), R.size());
    }

    QAccessible::Role role() const override {
        if (IsCell()) return QAccessible::Cell;
        if (FRow < 0 && FCol >= 0) return QAccessible::ColumnHeader;
        if (FRow >= 0) return QAccessible::RowHeader;
        return QAccessible::Pane;
    }

    QAccessible::State state() const override {
        QAccessible::State S;
        if (!isValid()) {
            S.invalid = true;
            return S;
        }
        // Follows rect(), so a cell counts as offscreen exactly when it has no rectangle to
        // report; the corner is always so.
        if (rect().isEmpty()) S.invisible = S.offscreen = true;
        if (IsCell()) {
            S.selectable = S.focusable = true;
            S.readOnly = true;
            S.selected = FGrid->Selection().Contains(FRow, FCol);
            // The current cell is active even while the grid lacks the keyboard focus, but focused
            // only when the grid has it, in step with the table's focusChild().
            if (FGrid->CurrentRow() == FRow && FGrid->CurrentColumn() == FCol) {
                S.active = true;
                S.focused = FGrid->hasFocus();
            }
        }
        return S;
    }

    void* interface_cast(QAccessible::InterfaceType T) override {
        // Titles and the corner offer no cell interface. The cast matters because the class has
        // two bases: the caller gets a bare void pointer, which must already point at the table
        // cell part.
        if (T == QAccessible::TableCellInterface && IsCell())
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override {
        return isValid() && FGrid->Selection().Contains(FRow, FCol);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        // Goes through the table so that the title is the same registered object a client gets by
        // any other route. Null when the grid has no table, which becomes an empty list.
        QAccessibleInterface* H = isValid() ? GridAccessibleCell(FGrid, -1, FCol) : nullptr;
        return H ? QList<QAccessibleInterface*>{H} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override {
        QAccessibleInterface* H = isValid() ? GridAccessibleCell(FGrid, FRow, -1) : nullptr;
        return H ? QList<QAccessibleInterface*>{H} : QList<QAccessibleInterface*>{};
    }
    int columnIndex() const override { return FCol; }
    int rowIndex() const override { return int(FRow); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Clears itself when the grid is destroyed, so a cell that is still held then reports itself
    // invalid.
    QPointer<TDBGrid> FGrid;
    const qint64 FRow;
    const int FCol;
};

// Tables that exist now, by grid; the pointers are not owned. The table's constructor adds its
// entry and its destructor removes it.
QHash<const TDBGrid*, TGridAccessible*>& Tables() {
    static QHash<const TDBGrid*, TGridAccessible*> Map;
    return Map;
}

// The table: row headers in child column 0 and titles in child row 0, as the platform's
// bridges expect of a table view; child indices count in 64 bits and end at the int range
// (rows and columns reach every cell).
class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TGridAccessible(TDBGrid* Grid)
        : QAccessibleWidget(Grid, QAccessible::Table), FKey(Grid) {
        Tables().insert(Grid, this);
    }
    // The grid is gone by now (object() may read null): the key was kept for this.
    ~TGridAccessible() override {
        Tables().remove(FKey);
        Reset();
    }

    // The cast holds because the constructor accepts nothing but a TDBGrid. Null once the grid has
    // been destroyed.
    TDBGrid* Grid() const { return static_cast<TDBGrid*>(object()); }
    QAbstractItemModel* Model() const { return Grid() ? Grid()->Source() : nullptr; }

    // Made on first use and kept, so that a client sees the same object each time; beyond
    // the bound the oldest go.
    QAccessibleInterface* Cell(qint64 Row, int Col) {
        // Row and Col are in the result, with -1 for the titles' row or the row numbers' column;
        // anything outside gives null. The pointer belongs to Qt's registry and dies on eviction
        // or Reset(), so callers should ask again rather than store it.
        const QAbstractItemModel* M = Model();
        if (!M || Row < -1 || Col < -1 || Row >= M->rowCount() || Col >= M->columnCount())
            return nullptr;
        // Adding 1 makes -1 fit the unsigned halves: the corner is key 0, the title of column 0 is
        // key 1, and the cell at row 0, column 2 is (1 << 32) | 3.
        const quint64 Key = (quint64(Row + 1) << 32) | quint32(Col + 1);
        if (auto It = FIds.constFind(Key); It != FIds.cend())
            return QAccessible::accessibleInterface(*It);
        // Makes room before adding, so at most KeptCells objects exist. The order is that of
        // creation: a lookup that finds a cell does not move it back in the queue.
        while (FOrder.size() >= KeptCells) {
            const auto Old = FIds.find(FOrder.front());
            FOrder.pop_front();
            if (Old != FIds.end()) {
                QAccessible::deleteAccessibleInterface(*Old);
                FIds.erase(Old);
            }
        }
        auto* Made = new TGridCellAccessible(Grid(), Row, Col);
        // Registering hands the object to Qt, which is why it is removed through
        // deleteAccessibleInterface() and not with delete.
        FIds.insert(Key, QAccessible::registerAccessibleInterface(Made));
        FOrder.push_back(Key);
        return Made;
    }
    // Ids and order are cleared together, since eviction relies on the queue to find the keys in
    // the hash.
    void Reset() {
        for (const QAccessible::Id Id : std::as_const(FIds))
            QAccessible::deleteAccessibleInterface(Id);
        FIds.clear();
        FOrder.clear();
    }

    void* interface_cast(QAccessible::InterfaceType T) override {
        if (T == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(T);
    }

    int childCount() const override {
        const QAbstractItemModel* M = Model();
        if (!M || M->columnCount() == 0) return 0;
        // Counts the titles' row and the row numbers' column too: 10 rows of 3 columns make 11 * 4
        // = 44 children. The product is taken in 64 bits and only then cut to the int range.
        return int(std::min<qint64>((qint64(M->rowCount()) + 1) * (M->columnCount() + 1), INT_MAX));
    }
    QAccessibleInterface* child(int Index) const override {
        const QAbstractItemModel* M = Model();
        if (!M || Index < 0 || Index >= childCount()) return nullptr;
        const qint64 Cols = M->columnCount() + 1;
        // Children run row by row, headers included. With 3 columns a line holds 4 children, so
        // index 7 gives row 7 / 4 - 1 = 0 and column 7 % 4 - 1 = 2.
        return Self()->Cell(Index / Cols - 1, int(Index % Cols) - 1);
    }
    int indexOfChild(const QAccessibleInterface* Child) const override {
        const auto* C = dynamic_cast<const TGridCellAccessible*>(Child);
        const QAbstractItemModel* M = Model();
        // Refuses objects that are not grid cells, such as child widgets, and cells that belong to
        // another grid.
        if (!C || !M || C->parent() != this) return -1;
        // The inverse of child(): row 0, column 2 of 3 columns gives 1 * 4 + 3 = 7. A cell beyond
        // the int range has no index and gets -1, but cellAt() still reaches it.
        const qint64 Index = (C->Row() + 1) * (M->columnCount() + 1) + C->Column() + 1;
        return Index < childCount() ? int(Index) : -1;
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        TDBGrid* G = Grid();
        if (!G || !Model()) return nullptr;
        const QPoint Global(X, Y);
        const QPoint InView = G->viewport()->mapFromGlobal(Global);
        if (G->viewport()->rect().contains(InView)) {
            // Hit tests answer in view rows, so the top row is added to get the result row: view
            // row 3 under a top row of 500 is row 503. A point past the last row or column yields
            // null.
            const QModelIndex I = G->indexAt(InView);
            return I.isValid() ? Self()->Cell(G->TopRow() + qint64(I.row()), I.column()) : nullptr;
        }
        QHeaderView* H = G->horizontalHeader();
        if (const QPoint P = H->viewport()->mapFromGlobal(Global);
            H->viewport()->rect().contains(P)) {
            const int Col = H->logicalIndexAt(P);
            return Col >= 0 ? Self()->Cell(-1, Col) : nullptr;
        }
        QHeaderView* V = G->verticalHeader();
        if (const QPoint P = V->viewport()->mapFromGlobal(Global);
            V->viewport()->rect().contains(P)) {
            const int Row = V->logicalIndexAt(P);
            return Row >= 0 ? Self()->Cell(G->TopRow() + qint64(Row), -1) : nullptr;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        TDBGrid* G = Grid();
        if (!G || !G->hasFocus() || G->CurrentRow() < 0) return nullptr;
        // The current cell is returned even while it is scrolled out of sight.
        return Self()->Cell(G->CurrentRow(), G->CurrentColumn());
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int Row, int Column) const override {
        // Row and column -1 mean headers to Cell() but are no table coordinates, so they are
        // refused here.
        return Row >= 0 && Column >= 0 ? Self()->Cell(Row, Column) : nullptr;
    }
    int columnCount() const override { return Model() ? Model()->columnCount() : 0; }
    // Data rows only; the titles' row counts in childCount() but not here.
    int rowCount() const override { return Model() ? Model()->rowCount() : 0; }
    QString columnDescription(int Column) const override {
        return Model() ? Model()->headerData(Column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int Row) const override {
        return Model() ? Model()->headerData(Row, Qt::Vertical).toString() : QString();
    }

    int selectedCellCount() const override {
        return int(std::min<qint64>(Grid()->Selection().Cells(), INT_MAX));
    }
    // The selected cells on screen: a block may hold more cells than any list should.
    QList<QAccessibleInterface*> selectedCells() const override {
        const TCellBlock B = Grid()->Selection();
        QList<QAccessibleInterface*> Cells;
        if (B.Empty()) return Cells;
        const qint64 Top = Grid()->TopRow(), Bottom = Top + Grid()->model()->rowCount() - 1;
        // Walks just the overlap of the block and the rows on screen, so a block over the whole
        // result costs no more than one screen. Once the list is full, nothing more is added.
        for (qint64 Row = std::max(B.Top, Top); Row <= std::min(B.Bottom, Bottom); ++Row)
            for (int Col = B.Left; Col <= B.Right && Cells.size() < ListedCells; ++Col)
                Cells << Self()->Cell(Row, Col);
        return Cells;
    }
    int selectedColumnCount() const override { return int(selectedColumns().size()); }
    int selectedRowCount() const override {
        const TCellBlock B = Grid()->Selection();
        // Rows count as selected only when the block spans every column. This is the full number,
        // while selectedRows() stops at ListedCells.
        return B.Columns() == columnCount() && !B.Empty() ? int(std::min<qint64>(B.Rows(), INT_MAX))
                                                          : 0;
    }
    QList<int> selectedColumns() const override {
        const TCellBlock B = Grid()->Selection();
        QList<int> Cols;
        // Columns count as selected only when the block covers every row; in a result of one row,
        // each column of the block therefore qualifies.
        if (!B.Empty() && B.Rows() == rowCount())
            for (int Col = B.Left; Col <= B.Right; ++Col) Cols << Col;
        return Cols;
    }
    // The first rows of a whole-row block, as many as a list should hold.
    QList<int> selectedRows() const override {
        const TCellBlock B = Grid()->Selection();
        QList<int> Rows;
        if (!B.Empty() && B.Columns() == columnCount())
            for (qint64 Row = B.Top; Row <= B.Bottom && Rows.size() < ListedCells; ++Row)
                Rows << int(Row);
        return Rows;
    }
    bool isColumnSelected(int Column) const override { return selectedColumns().contains(Column); }
    bool isRowSelected(int Row) const override {
        const TCellBlock B = Grid()->Selection();
        // An empty block has Top and Bottom at -1, so no row from 0 up matches it.
        return B.Columns() == columnCount() && Row >= B.Top && Row <= B.Bottom;
    }
    bool selectRow(int Row) override {
        // SelectBlock() clamps what it is given, so without this check a row past the end would
        // select the last row and report success.
        if (Row < 0 || Row >= rowCount()) return false;
        // The second corner becomes the current cell, so selecting a row moves it to the last
        // column, and selecting a column moves it to the last row.
        Grid()->SelectBlock(Row, 0, Row, columnCount() - 1);
        return true;
    }
    bool selectColumn(int Column) override {
        if (Column < 0 || Column >= columnCount()) return false;
        Grid()->SelectBlock(0, Column, rowCount() - 1, Column);
        return true;
    }
    // Nothing is unselected and the caller is told so: the selection is a single block that always
    // holds the current cell.
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // The view reports changes of the rows on screen; the grid resets this table itself
    // when the result changes.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    static constexpr size_t KeptCells = 16384;
    static constexpr qsizetype ListedCells = 4096;
    TGridAccessible* Self() const { return const_cast<TGridAccessible*>(this); }

    // The grid's address, used purely as a map key and never dereferenced, so it still serves
    // after the grid is gone.
    const TDBGrid* const FKey;
    // Keys packed by Cell() to the ids Qt gave the objects.
    QHash<quint64, QAccessible::Id> FIds;
    std::deque<quint64> FOrder;
};

QAccessibleInterface* Factory(const QString& ClassName, QObject* Object) {
    // Null for other classes lets Qt go on to its other factories. The name test also covers
    // classes derived from the grid, since Qt tries the base class names in turn.
    if (ClassName == QLatin1String("TDBGrid") && Object && Object->isWidgetType())
        return new TGridAccessible(static_cast<TDBGrid*>(Object));
    return nullptr;
}

} // namespace

void InstallGridAccessibility() {
    // The static's initializer runs once, so repeated calls install nothing further.
    static const bool Installed = (QAccessible::installFactory(Factory), true);
    (void)Installed;
}

void GridAccessibleReset(TDBGrid* Grid) {
    // Does nothing if no table was made for the grid. Otherwise every cell object is deleted, and
    // later requests make new ones under new ids.
    if (TGridAccessible* T = Tables().value(Grid)) T->Reset();
}

QAccessibleInterface* GridAccessibleCell(TDBGrid* Grid, qint64 Row, int Column) {
    // Gives null when the grid has no table yet, rather than making one, and also when the row or
    // column is outside the result.
    TGridAccessible* T = Tables().value(Grid);
    return T ? T->Cell(Row, Column) : nullptr;
}
