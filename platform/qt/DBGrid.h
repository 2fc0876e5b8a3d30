#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

class QScrollBar;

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

// The data grid: a read-only table over a result of up to 2^31 - 1 rows. The view itself is only
// ever shown the rows on screen (a TGridSlice, which model() returns), so its headers and layout
// cost the same for ten rows as for a hundred million; the grid's own vertical scroll bar,
// the keys, the wheel and the current cell work in rows of the whole result (Source()).
// Tab and Shift+Tab move between cells (row by row) and never lead out of it, with nothing to
// move to while no result is shown. One cell at a time is current and selected.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* Parent = nullptr);

    // Model: the whole result; not owned. The view is given the slice instead.
    void setModel(QAbstractItemModel* Model) override;
    QAbstractItemModel* Source() const { return FSlice.Source(); }

    // The current cell in rows and columns of the whole result; -1, -1 while there is none. It
    // stays current while scrolled out of sight.
    int CurrentRow() const { return FCurRow; }
    int CurrentColumn() const { return FCurCol; }
    // Makes the cell current (clamped into the result) and scrolls it fully into sight.
    void SetCurrentCell(int Row, int Column);
    // The result row at the top of the grid, and how many rows fit wholly (at least 1).
    int TopRow() const { return FSlice.Top(); }
    int VisibleRows() const;
    // Shows the result from row Top on (clamped); the current cell stays.
    void ScrollToRow(int Top);
    // The scroll bar over the whole result (the view's own one stays hidden).
    QScrollBar* RowScrollBar() const { return FRowBar; }

    // Index: a cell of model() or of Source(); its row comes wholly into sight (the hint only
    // applies sideways).
    void scrollTo(const QModelIndex& Index, ScrollHint Hint = EnsureVisible) override;
    // Typing searches nothing: a search would read every row of a large result.
    void keyboardSearch(const QString&) override {}

protected:
    bool focusNextPrevChild(bool Next) override;
    // Navigation keys move in rows of the result; copy takes the current cell's whole value
    // (its edit role), not the shortened display.
    void keyPressEvent(QKeyEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
    void updateGeometries() override;

private:
    int SourceRows() const;
    int SourceColumns() const;
    int ShownRows() const; // rows on screen, the last one maybe in part
    // Fits the slice to the viewport, the result's size and the top row; then the scroll bar,
    // the row indicator's width and the view's current cell.
    void Relayout(bool Refresh = false);
    void RelayoutOnce(bool Refresh);
    void SyncCurrent();
    void ResetFromSource();

    TGridSlice FSlice;
    QScrollBar* FRowBar = nullptr;
    int FTop = 0; // wanted top row, clamped by Relayout
    int FCurRow = -1, FCurCol = -1;
    bool FSyncing = false; // the view's current index is being set from FCurRow/FCurCol
    bool FInRelayout = false;
    bool FRelayoutAgain = false;
    QList<QMetaObject::Connection> FSourceLinks;
};
