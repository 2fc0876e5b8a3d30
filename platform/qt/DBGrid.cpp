/*
 * Shows a large result through a table view that holds just the rows on screen. TGridSlice
 * presents a window of the source model, and TDBGrid keeps the top row and current cell in result
 * rows and moves that window. Scrolling, keys, resizing and source changes end in Relayout, which
 * clamps the state, sets the slice, updates the row bar and restores the current cell. FSyncing
 * marks changes the grid makes to the view itself, so that they aren't taken for the user's;
 * FInRelayout does the same for the row bar.
 */
#include "DBGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QWheelEvent>
#include <algorithm>

// ---- TGridSlice ----

void TGridSlice::SetSource(QAbstractItemModel* Source) {
    beginResetModel();
    FSource = Source;
    FTop = FCount = 0;
    endResetModel();
}

// Reports a move as changed contents rather than as rows coming and going. From top 0 with 10 rows
// to top 5 with 8, rows 8 and 9 are removed and rows 0 to 7 are announced as changed.
void TGridSlice::SetWindow(int Top, int Count, bool Refresh) {
    const bool Moved = Top != FTop;
    if (Count < FCount) {
        beginRemoveRows({}, Count, FCount - 1);
        FTop = Top;
        FCount = Count;
        endRemoveRows();
    }
    FTop = Top;
    // Rows present both before and after. Rows added below are announced by the insertion, so they
    // need no dataChanged.
    const int Kept = FCount;
    if (Count > FCount) {
        beginInsertRows({}, FCount, Count - 1);
        FCount = Count;
        endInsertRows();
    }
    if ((Moved || Refresh) && Kept > 0) {
        const int Cols = columnCount();
        if (Cols > 0) emit dataChanged(index(0, 0), index(Kept - 1, Cols - 1));
        // The row numbers come from the source, so they change along with the cells when the slice
        // moves.
        emit headerDataChanged(Qt::Vertical, 0, Kept - 1);
    }
}

// Ends a reset begun earlier; the new window is set first so that views reading the model on the
// reset signal see it.
void TGridSlice::EndReset(int Top, int Count) {
    FTop = Top;
    FCount = Count;
    endResetModel();
}

// Cuts a range of source rows to the slice and renumbers it. With FTop 100 and 20 rows, source
// rows 90 to 105 become 0 to 5; a range wholly outside ends with First above Last and is dropped.
// The whole width is reported, whichever columns changed.
void TGridSlice::SourceRowsChanged(int First, int Last, const QList<int>& Roles) {
    First = std::max(First, FTop) - FTop;
    Last = std::min(Last, FTop + FCount - 1) - FTop;
    const int Cols = columnCount();
    if (First <= Last && Cols > 0) emit dataChanged(index(First, 0), index(Last, Cols - 1), Roles);
}

void TGridSlice::SourceHeaderChanged(Qt::Orientation Orientation, int First, int Last) {
    // Columns have the same numbers in slice and source, so only row sections are shifted.
    if (Orientation == Qt::Vertical) {
        First = std::max(First, FTop) - FTop;
        Last = std::min(Last, FTop + FCount - 1) - FTop;
    }
    if (First <= Last) emit headerDataChanged(Orientation, First, Last);
}

int TGridSlice::rowCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : FCount; }

int TGridSlice::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() || !FSource ? 0 : FSource->columnCount();
}

// Nothing is copied: slice row 3 with FTop 100 reads source row 103 each time it is asked.
QVariant TGridSlice::data(const QModelIndex& Index, int Role) const {
    if (!FSource || !Index.isValid()) return {};
    return FSource->index(FTop + Index.row(), Index.column()).data(Role);
}

QVariant TGridSlice::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (!FSource) return {};
    return FSource->headerData(Orientation == Qt::Vertical ? FTop + Section : Section, Orientation,
                               Role);
}

Qt::ItemFlags TGridSlice::flags(const QModelIndex& Index) const {
    if (!FSource || !Index.isValid()) return Qt::NoItemFlags;
    return FSource->flags(FSource->index(FTop + Index.row(), Index.column()));
}

// ---- TDBGrid ----

namespace {

// The row indicator, as wide as the result's highest row number needs: sized from the slice
// alone, it would grow and shrink while scrolling.
class TRowIndicator : public QHeaderView {
public:
    explicit TRowIndicator(QWidget* Parent) : QHeaderView(Qt::Vertical, Parent) {
        setSectionsClickable(true);
        setHighlightSections(true);
        // Row heights belong to screen positions here, not to result rows.
        setSectionResizeMode(QHeaderView::Fixed);
    }
    // True when the width changes.
    bool SetHighestRow(int Rows) {
        const qsizetype Digits = QString::number(Rows).size();
        if (Digits == FDigits) return false;
        FDigits = Digits;
        return true;
    }
    QSize sizeHint() const override {
        QSize Size = QHeaderView::sizeHint();
        if (count() == 0) return Size;
        QStyleOptionHeader Opt;
        initStyleOption(&Opt);
        QFont Bold = font(); // the current row's number is drawn bold
        Bold.setBold(true);
        Opt.fontMetrics = QFontMetrics(Bold);
        // A string of zeros stands for the widest number, so 1000 rows are measured as "0000".
        Opt.text = QString(FDigits, QLatin1Char('0'));
        Size.setWidth(std::max(
            Size.width(),
            style()->sizeFromContents(QStyle::CT_HeaderSection, &Opt, QSize(), this).width()));
        return Size;
    }

private:
    qsizetype FDigits = 1;
};

} // namespace

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    // A selection could not reach past the rows on screen.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalHeader(new TRowIndicator(this));

    // The view's own bar stays hidden (its range is the slice); ours takes its place.
    auto* Bar = new QScrollBar(Qt::Vertical, this);
    Bar->setObjectName(QStringLiteral("RowScrollBar"));
    Bar->setRange(0, 0);
    verticalScrollBar()->hide();
    addScrollBarWidget(Bar, Qt::AlignTop);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The base method is called because the grid's own setModel takes a source for the slice, not
    // the model the view shows.
    QTableView::setModel(&FSlice);
    // Relayout returns at once while FRowBar is null, so layout calls during the setup above do
    // nothing.
    FRowBar = Bar; // from here on the grid lays itself out
    connect(FRowBar, &QScrollBar::valueChanged, this, [this](int Top) {
        // Relayout sets the bar's range and value itself; without this test that would come back
        // as a scroll by the user.
        if (!FInRelayout) ScrollToRow(Top);
    });
}

void TDBGrid::setModel(QAbstractItemModel* Model) {
    // The links to the previous source go first, so its later signals can't move a grid that shows
    // another one.
    for (const auto& Link : FSourceLinks) disconnect(Link);
    FSourceLinks.clear();
    FSyncing = true;
    FSlice.SetSource(Model);
    FSyncing = false;
    FTop = 0;
    FCurRow = FCurCol = -1;
    if (Model) {
        auto Link = [this](auto Signal, auto Slot) {
            FSourceLinks << connect(FSlice.Source(), Signal, this, Slot);
        };
        Link(&QAbstractItemModel::modelAboutToBeReset, [this] {
            // Stays set until ResetFromSource clears it, so current-cell changes and scrollTo
            // calls between the two signals are ignored.
            FSyncing = true;
            FSlice.BeginReset();
        });
        Link(&QAbstractItemModel::modelReset, [this] { ResetFromSource(); });
        // Rows come and go without a reset: keep the top row and the current cell where they
        // still exist.
        for (auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            Link(Signal, [this] { Relayout(true); });
        Link(&QAbstractItemModel::rowsMoved, [this] { Relayout(true); });
        Link(&QAbstractItemModel::layoutChanged, [this] { Relayout(true); });
        for (auto Signal :
             {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
            Link(Signal, [this] {
                // SetWindow can only report rows, so a change of columns is passed on as a reset
                // to zero rows. The following Relayout fills the slice again from the same FTop,
                // with the current cell kept or clamped.
                FSyncing = true;
                FSlice.BeginReset();
                FSlice.EndReset(FSlice.Top(), 0);
                FSyncing = false;
                Relayout(true);
            });
        Link(&QAbstractItemModel::dataChanged,
             [this](const QModelIndex& TopLeft, const QModelIndex& BottomRight,
                    const QList<int>& Roles) {
                 FSlice.SourceRowsChanged(TopLeft.row(), BottomRight.row(), Roles);
             });
        Link(&QAbstractItemModel::headerDataChanged,
             [this](Qt::Orientation Orientation, int First, int Last) {
                 FSlice.SourceHeaderChanged(Orientation, First, Last);
             });
    }
    Relayout(true);
}

// A new result (or the query closed): from the top, no current cell.
void TDBGrid::ResetFromSource() {
    // The state is cleared before Relayout, which would otherwise clamp the old position into the
    // new result and keep it.
    FTop = 0;
    FCurRow = FCurCol = -1;
    FSyncing = true;
    FSlice.EndReset(0, 0);
    FSyncing = false;
    Relayout(true);
}

int TDBGrid::SourceRows() const {
    const QAbstractItemModel* M = FSlice.Source();
    return M ? M->rowCount() : 0;
}

int TDBGrid::SourceColumns() const {
    const QAbstractItemModel* M = FSlice.Source();
    return M ? M->columnCount() : 0;
}

// Counts the rows that fit completely, at least one. Scrolling and paging use this number, so that
// a row brought into sight isn't cut off.
int TDBGrid::VisibleRows() const {
    const int RowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, viewport()->height() / RowHeight);
}

// Rounds up to include a row cut off at the bottom. With a viewport of 110 and rows of 20, this
// gives 6 where VisibleRows gives 5.
int TDBGrid::ShownRows() const {
    const int RowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, (viewport()->height() + RowHeight - 1) / RowHeight);
}

void TDBGrid::Relayout(bool Refresh) {
    if (!FRowBar) return;
    if (FInRelayout) {
        // Showing or hiding a scroll bar resizes the viewport from inside: go round once more.
        FRelayoutAgain = true;
        return;
    }
    FInRelayout = true;
    // Bounded: a bar that comes and goes with the row count could otherwise flip for ever.
    for (int Round = 0; Round < 4; ++Round) {
        FRelayoutAgain = false;
        RelayoutOnce(Refresh);
        // The source needs re-reading just once; further rounds merely adjust the window to the
        // new viewport size.
        Refresh = false;
        if (!FRelayoutAgain) break;
    }
    FInRelayout = false;
}

void TDBGrid::RelayoutOnce(bool Refresh) {
    const int Rows = SourceRows(), Full = VisibleRows();
    // The last page ends with the last row wholly in sight: 100 rows with 5 visible give a highest
    // top of 95.
    const int MaxTop = std::max(0, Rows - Full);
    FTop = std::clamp(FTop, 0, MaxTop);
    // An emptied result turns the row into -1 here. Row and column are then cleared together, so
    // the cell is either complete or absent.
    if (FCurRow >= Rows) FCurRow = Rows - 1;
    if (FCurCol >= SourceColumns()) FCurCol = SourceColumns() - 1;
    if (FCurRow < 0 || FCurCol < 0) FCurRow = FCurCol = -1;

    FSyncing = true;
    // FTop is already clamped, so the count can't be negative. At the end of the result fewer rows
    // may remain than the screen could show.
    FSlice.SetWindow(FTop, std::min(ShownRows(), Rows - FTop), Refresh);
    FSyncing = false;

    // The range comes before the value, since a scroll bar clamps its value to the range it has at
    // that moment.
    FRowBar->setRange(0, MaxTop);
    FRowBar->setPageStep(Full);
    FRowBar->setSingleStep(1);
    FRowBar->setValue(FTop);
    const Qt::ScrollBarPolicy Policy = MaxTop > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    // A changed policy can resize the viewport and call Relayout from inside; setting it only when
    // it differs lets the rounds come to rest.
    if (verticalScrollBarPolicy() != Policy) setVerticalScrollBarPolicy(Policy);
    if (static_cast<TRowIndicator*>(verticalHeader())->SetHighestRow(Rows))
        scheduleDelayedItemsLayout();
    SyncCurrent();
}

// Carries FCurRow and FCurCol over to the view's selection. When the current row is scrolled off
// the slice, the view's current cell is cleared but the fields stay, so the cell reappears on
// scrolling back.
void TDBGrid::SyncCurrent() {
    QItemSelectionModel* Selection = selectionModel();
    if (!Selection) return;
    FSyncing = true;
    const int Row = FCurRow - FSlice.Top();
    if (FCurRow >= 0 && Row >= 0 && Row < FSlice.rowCount()) {
        const QModelIndex Cell = FSlice.index(Row, FCurCol);
        if (Selection->currentIndex() != Cell || !Selection->isSelected(Cell))
            Selection->setCurrentIndex(Cell, QItemSelectionModel::ClearAndSelect);
    } else if (Selection->currentIndex().isValid() || Selection->hasSelection()) {
        Selection->setCurrentIndex({}, QItemSelectionModel::Clear);
    }
    FSyncing = false;
}

// Moves the rows and leaves the current cell alone, even when it goes out of sight. Relayout
// clamps Top.
void TDBGrid::ScrollToRow(int Top) {
    FTop = Top;
    Relayout();
}

// Takes result rows and clamps them, so callers may pass a position one step or a page outside. An
// empty result leaves everything unchanged.
void TDBGrid::SetCurrentCell(int Row, int Column) {
    const int Rows = SourceRows(), Cols = SourceColumns();
    if (Rows == 0 || Cols == 0) return;
    FCurRow = std::clamp(Row, 0, Rows - 1);
    FCurCol = std::clamp(Column, 0, Cols - 1);
    const int Full = VisibleRows();
    // Scrolls as little as needed: with 5 visible rows from top 0, going to row 7 sets the top to
    // 3, which shows rows 3 to 7.
    if (FCurRow < FTop)
        FTop = FCurRow;
    else if (FCurRow >= FTop + Full)
        FTop = FCurRow - Full + 1;
    Relayout();
    // Sideways the view scrolls itself; the row is already wholly in sight.
    if (currentIndex().isValid()) QTableView::scrollTo(currentIndex());
}

void TDBGrid::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
    if (FSyncing || !Index.isValid()) return;
    if (Index.model() != &FSlice && Index.model() != Source()) return;
    // A cell of the slice or of the whole result: the row is brought into sight in result rows.
    const int Row = Index.model() == Source() ? Index.row() : FSlice.Top() + Index.row();
    const int Full = VisibleRows();
    if (Row < FTop || Row >= FTop + Full) {
        FTop = Row < FTop ? Row : Row - Full + 1;
        Relayout();
    }
    // The index is built anew because Relayout may have moved the slice, after which the row
    // number in Index would name another result row.
    QTableView::scrollTo(FSlice.index(Row - FSlice.Top(), Index.column()), Hint);
}

void TDBGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
    // A click arrives here with a slice row and is stored as a result row. During syncing the view
    // is merely following the fields, so they must not be overwritten.
    if (!FSyncing && Current.isValid()) {
        FCurRow = FSlice.Top() + Current.row();
        FCurCol = Current.column();
    }
    QTableView::currentChanged(Current, Previous);
}

void TDBGrid::updateGeometries() {
    QTableView::updateGeometries();
    // The view never scrolls rows itself: moving the slice is its scrolling.
    verticalScrollBar()->setRange(0, 0);
    Relayout();
}

void TDBGrid::resizeEvent(QResizeEvent* Event) {
    QTableView::resizeEvent(Event);
    Relayout();
}

void TDBGrid::focusInEvent(QFocusEvent* Event) {
    // The view would make its first cell current when the current one is out of sight.
    const bool Known = FCurRow >= 0;
    // With a known cell, the view's choice is ignored and SyncCurrent puts the right state back.
    // Without one, the first cell the view picks becomes the current cell.
    FSyncing = Known;
    QTableView::focusInEvent(Event);
    FSyncing = false;
    if (Known) SyncCurrent();
}

void TDBGrid::wheelEvent(QWheelEvent* Event) {
    const QPoint Delta = Event->angleDelta();
    // Mostly vertical turns go to the row bar, whose valueChanged moves the slice; the others
    // scroll the columns in the view.
    if (std::abs(Delta.y()) > std::abs(Delta.x()))
        QCoreApplication::sendEvent(FRowBar, Event);
    else
        QTableView::wheelEvent(Event);
}

// Moves through the cells row by row and returns true in each case, so Tab keeps the focus in the
// grid even at the last cell.
bool TDBGrid::focusNextPrevChild(bool Next) {
    const int Rows = SourceRows(), Cols = SourceColumns();
    if (Rows == 0 || Cols == 0) return true;
    // Cells are counted in 64 bits: a large result has more cells than an int holds.
    qint64 Cell = FCurRow >= 0 ? qint64(FCurRow) * Cols + FCurCol + (Next ? 1 : -1) : 0;
    // With 3 columns, row 1 column 2 is cell 5; one step on is cell 6, which is row 2 column 0.
    // Past either end the clamp holds the position.
    Cell = std::clamp<qint64>(Cell, 0, qint64(Rows) * Cols - 1);
    SetCurrentCell(int(Cell / Cols), int(Cell % Cols));
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
    const int Rows = SourceRows(), Cols = SourceColumns();
    if (Event->matches(QKeySequence::Copy)) {
        if (FCurRow < 0) return QTableView::keyPressEvent(Event);
        // Read from the source rather than the slice, so copying works while the current row is
        // scrolled out of sight.
        const QModelIndex Cell = Source()->index(FCurRow, FCurCol);
        QVariant Value = Cell.data(Qt::EditRole);
        if (!Value.isValid()) Value = Cell.data(Qt::DisplayRole);
        QGuiApplication::clipboard()->setText(Value.toString());
        return Event->accept();
    }
    const bool Ctrl = Event->modifiers() & Qt::ControlModifier;
    int Row = FCurRow, Col = FCurCol;
    // This first switch only sorts out the keys handled here; the others go to the view before any
    // state is touched.
    switch (Event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        focusNextPrevChild(Event->key() == Qt::Key_Tab &&
                           !(Event->modifiers() & Qt::ShiftModifier));
        return Event->accept();
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: break;
    default: return QTableView::keyPressEvent(Event);
    }
    // Accepted before the check for an empty result, so that arrow keys there don't pass on to the
    // parent widget.
    Event->accept();
    if (Rows == 0 || Cols == 0) return;
    if (Row < 0) return SetCurrentCell(FTop, 0); // the first key only shows where it is
    const int Page = VisibleRows();
    switch (Event->key()) {
    // Row and Col may leave the result by one here; SetCurrentCell clamps them. Left in column 0
    // therefore stays in its row, where Backtab would go to the row above.
    case Qt::Key_Up: --Row; break;
    case Qt::Key_Down: ++Row; break;
    case Qt::Key_Left: --Col; break;
    case Qt::Key_Right: ++Col; break;
    // A page moves the rows and the current row alike: it keeps its place on screen.
    case Qt::Key_PageUp:
        Row = std::max(0, Row - Page);
        FTop -= FCurRow - Row;
        break;
    case Qt::Key_PageDown:
        // With a page of 5, top 10 and current row 12, the row becomes 17 and the top 15: both
        // move by the same distance, which is shorter near the end.
        Row = std::min(Rows - 1, Row + Page);
        FTop += Row - FCurRow;
        break;
    case Qt::Key_Home:
        Col = 0;
        if (Ctrl) Row = 0;
        break;
    case Qt::Key_End:
        Col = Cols - 1;
        if (Ctrl) Row = Rows - 1;
        break;
    }
    // Clamped before SetCurrentCell, which compares the row with FTop and scrolls further if the
    // row is still out of sight.
    FTop = std::clamp(FTop, 0, std::max(0, Rows - Page));
    SetCurrentCell(Row, Col);
}
