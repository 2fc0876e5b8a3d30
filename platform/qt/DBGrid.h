#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

class QScrollBar;
class QTimer;

// Rows [Top, Top + Count) of a source table model, renumbered from 0, with all of the source's
// columns. Cells, flags and header texts are the source's (the row indicator keeps the source's
// row numbers). GUI thread only.
class TGridSlice : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Not owned. Resets the slice to no rows.
    void SetSource(QAbstractItemModel* Source);
    QAbstractItemModel* Source() const { return FSource; }
    int Top() const { return FTop; }

    // Shows source rows [Top, Top + Count); the caller keeps them inside the source. Rows are
    // added or removed at the end and the rest reported changed, never a reset, so that the
    // view keeps its column widths. Refresh reports every row changed even if none moved.
    void SetWindow(int Top, int Count, bool Refresh = false);
    // A reset of the slice around a change of the source's shape (new result, columns).
    void BeginReset() { beginResetModel(); }
    void EndReset(int Top, int Count);
    // Reports the source's changed rows [First, Last] that lie in the slice.
    void SourceRowsChanged(int First, int Last, const QList<int>& Roles = {});
    // Reports changed header sections of the source (rows: those in the slice).
    void SourceHeaderChanged(Qt::Orientation Orientation, int First, int Last);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

private:
    QPointer<QAbstractItemModel> FSource;
    int FTop = 0, FCount = 0;
};

// A rectangle of cells in rows and columns of the whole result, both ends inclusive; empty
// (all -1) when nothing is selected.
struct TCellBlock {
    qint64 Top = -1, Bottom = -1;
    int Left = -1, Right = -1;
    bool Empty() const { return Top < 0; }
    qint64 Rows() const { return Empty() ? 0 : Bottom - Top + 1; }
    int Columns() const { return Empty() ? 0 : Right - Left + 1; }
    qint64 Cells() const { return Rows() * Columns(); }
    bool Contains(qint64 Row, int Column) const {
        return Row >= Top && Row <= Bottom && Column >= Left && Column <= Right;
    }
    bool operator==(const TCellBlock&) const = default;
};

// The data grid: a read-only table over a result of up to 2^31 - 1 rows. The view itself is only
// ever shown the rows on screen (a TGridSlice, which model() returns), so its headers and layout
// cost the same for ten rows as for a hundred million; the grid's own vertical scroll bar,
// the keys, the wheel, the current cell and the selection work in rows of the whole result
// (Source()), as does its accessible table (every row and cell of the result, made on demand).
// Tab and Shift+Tab move between cells (row by row) and never lead out of it, with nothing to
// move to while no result is shown. One cell is current; the selection is a block of cells
// (Shift with the keys or a click, a drag, Ctrl+A) that Ctrl+C copies. Row arithmetic is in 64
// bits throughout. GUI thread only.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* Parent = nullptr);
    ~TDBGrid() override;

    // Model: the whole result; not owned. The view is given the slice instead.
    void setModel(QAbstractItemModel* Model) override;
    QAbstractItemModel* Source() const { return FSlice.Source(); }

    // The current cell in rows and columns of the whole result; -1, -1 while there is none. It
    // stays current while scrolled out of sight.
    int CurrentRow() const { return int(FCurRow); }
    int CurrentColumn() const { return FCurCol; }
    // Makes the cell current (clamped into the result), selects it alone and scrolls it fully
    // into sight.
    void SetCurrentCell(qint64 Row, int Column);
    // Selects the block from the anchor to the cell, which becomes current (both clamped).
    void SelectBlock(qint64 AnchorRow, int AnchorColumn, qint64 Row, int Column);
    // The selected block; it always holds the current cell, and is empty when there is none.
    TCellBlock Selection() const;
    // Every cell of the result; the current cell stays.
    void selectAll() override;

    // Puts the selected cells on the clipboard: a single cell as its whole value; a block as
    // tab-separated lines (each row ending in a line break, a value holding a tab, a line break
    // or a double quote quoted and its quotes doubled) and as an HTML table, both with the
    // column titles first when whole columns are selected (by their titles, Ctrl+A, or a block
    // over every row of a result of several rows). Shows the busy cursor while it
    // works. Throws Exception, leaving the clipboard as it was, when the two texts together
    // would pass CopyLimit() bytes; memory stays within about the copied texts.
    void CopySelection();
    qint64 CopyLimit() const { return FCopyLimit; }
    void SetCopyLimit(qint64 Bytes) { FCopyLimit = Bytes; }
    static constexpr qint64 DefaultCopyLimit = qint64(256) << 20;

    // The result row at the top of the grid, and how many rows fit wholly (at least 1).
    int TopRow() const { return FSlice.Top(); }
    int VisibleRows() const;
    // Shows the result from row Top on (clamped); the current cell stays.
    void ScrollToRow(qint64 Top);
    // The scroll bar over the whole result (the view's own one stays hidden).
    QScrollBar* RowScrollBar() const { return FRowBar; }
    // Widths for a new result: each column as wide as its title and the values on screen need,
    // at most MaxFitWidth().
    void FitColumns();
    int MaxFitWidth() const;

    // Index: a cell of model() or of Source(); its row comes wholly into sight (the hint only
    // applies sideways).
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;
    // Typing searches nothing: a search would read every row of a large result.
    void keyboardSearch(const QString&) override {}

signals:
    // The current cell or the selection changed (rows of the whole result).
    void CurrentCellChanged();

protected:
    bool focusNextPrevChild(bool Next) override;
    // Navigation keys move in rows of the result, with Shift they extend the selection.
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
    void selectionChanged(const QItemSelection& Selected,
                          const QItemSelection& Deselected) override;
    void updateGeometries() override;

private:
    qint64 SourceRows() const;
    int SourceColumns() const;
    int ShownRows() const; // rows on screen, the last one maybe in part
    // Fits the slice to the viewport, the result's size and the top row; then the scroll bar,
    // the row indicator's width and the view's current cell and selection.
    void Relayout(bool Refresh = false);
    void RelayoutOnce(bool Refresh);
    void SyncCurrent();
    void ResetFromSource();
    // Moves the current cell (clamped) and scrolls it into sight; Extend keeps the anchor.
    void MoveTo(qint64 Row, int Column, bool Extend);
    void Announce();
    void SourceShapeChanged();
    // The result cell under a viewport point; outside the rows or columns on screen it is the
    // nearest one beyond the edge (for a drag that scrolls).
    std::pair<qint64, int> CellAt(QPoint ViewportPos) const;
    void DragTo(QPoint ViewportPos);
    void HeaderPressed(Qt::Orientation Orientation, int Section, bool Extend);

    TGridSlice FSlice;
    QScrollBar* FRowBar = nullptr;
    qint64 FTop = 0; // wanted top row, clamped by Relayout
    qint64 FCurRow = -1;
    int FCurCol = -1;
    qint64 FAnchorRow = -1;
    int FAnchorCol = -1;
    // The block spans every row (a title was clicked, Ctrl+A) or every column (a row number,
    // Ctrl+A) until the next move.
    bool FAllRows = false, FAllColumns = false;
    bool FSyncing = false; // the view's current index is being set from FCurRow/FCurCol
    bool FInRelayout = false;
    bool FRelayoutAgain = false;
    bool FDragging = false;
    QPoint FDragPos;
    QTimer* FDragScroll = nullptr;
    qint64 FCopyLimit = DefaultCopyLimit;
    QList<QMetaObject::Connection> FSourceLinks;
};
