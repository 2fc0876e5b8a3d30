#include "DBGrid.h"

#include "Application.h"
#include "BusyCursor.h"
#include "DBGridAccessible.h"
#include "GridCopy.h"
#include "RowFetcher.h"
#include "Waiter.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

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

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent), FDragScroll(new QTimer(this)) {
    InstallGridAccessibility();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    // The grid selects blocks of result rows itself; the view only shows what lies on screen.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalHeader(new TRowIndicator(this));

    // The view's own bar stays hidden (its range is the slice); ours takes its place.
    auto* Bar = new QScrollBar(Qt::Vertical, this);
    Bar->setObjectName(QStringLiteral("RowScrollBar"));
    Bar->setRange(0, 0);
    verticalScrollBar()->hide();
    addScrollBarWidget(Bar, Qt::AlignTop);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTableView::setModel(&FSlice);
    FRowBar = Bar; // from here on the grid lays itself out
    connect(FRowBar, &QScrollBar::valueChanged, this, [this](int Top) {
        if (!FInRelayout) ScrollToRow(Top);
    });

    // A title or a row number selects in rows of the result, not of the slice.
    for (QHeaderView* Header : {horizontalHeader(), verticalHeader()}) {
        disconnect(Header, &QHeaderView::sectionPressed, this, nullptr);
        disconnect(Header, &QHeaderView::sectionEntered, this, nullptr);
        const Qt::Orientation O = Header->orientation();
        connect(Header, &QHeaderView::sectionPressed, this, [this, O](int Section) {
            HeaderPressed(O, Section, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
        });
        connect(Header, &QHeaderView::sectionEntered, this, [this, O](int Section) {
            if (QGuiApplication::mouseButtons() & Qt::LeftButton) HeaderPressed(O, Section, true);
        });
    }
    FDragScroll->setInterval(50);
    connect(FDragScroll, &QTimer::timeout, this, [this] { DragTo(FDragPos); });
}

TDBGrid::~TDBGrid() { GridAccessibleReset(this); }

void TDBGrid::setModel(QAbstractItemModel* Model) {
    for (const auto& Link : FSourceLinks) disconnect(Link);
    FSourceLinks.clear();
    FSyncing = true;
    FSlice.SetSource(Model);
    FSyncing = false;
    FTop = 0;
    FCurRow = FAnchorRow = -1;
    FCurCol = FAnchorCol = -1;
    FAllRows = FAllColumns = false;
    GridAccessibleReset(this);
    if (Model) {
        auto Link = [this](auto Signal, auto Slot) {
            FSourceLinks << connect(FSlice.Source(), Signal, this, Slot);
        };
        Link(&QAbstractItemModel::modelAboutToBeReset, [this] {
            FSyncing = true;
            FSlice.BeginReset();
        });
        Link(&QAbstractItemModel::modelReset, [this] { ResetFromSource(); });
        // Rows come and go without a reset: keep the top row and the current cell where they
        // still exist.
        for (auto Signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            Link(Signal, [this] { SourceShapeChanged(); });
        Link(&QAbstractItemModel::rowsMoved, [this] { SourceShapeChanged(); });
        Link(&QAbstractItemModel::layoutChanged, [this] { SourceShapeChanged(); });
        for (auto Signal :
             {&QAbstractItemModel::columnsInserted, &QAbstractItemModel::columnsRemoved})
            Link(Signal, [this] {
                FSyncing = true;
                FSlice.BeginReset();
                FSlice.EndReset(FSlice.Top(), 0);
                FSyncing = false;
                SourceShapeChanged();
                FitColumns();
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
    FitColumns();
}

void TDBGrid::SourceShapeChanged() {
    GridAccessibleReset(this);
    Relayout(true);
}

// A new result (or the query closed): from the top, no current cell.
void TDBGrid::ResetFromSource() {
    FTop = 0;
    FCurRow = FAnchorRow = -1;
    FCurCol = FAnchorCol = -1;
    FAllRows = FAllColumns = false;
    GridAccessibleReset(this);
    FSyncing = true;
    FSlice.EndReset(0, 0);
    FSyncing = false;
    Relayout(true);
    FitColumns();
}

int TDBGrid::MaxFitWidth() const {
    // About forty characters: a long value leaves room for the columns after it.
    return fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40;
}

void TDBGrid::FitColumns() {
    const int Cols = SourceColumns();
    if (Cols == 0) return;
    const int Max = std::max(MaxFitWidth(), horizontalHeader()->minimumSectionSize());
    for (int Col = 0; Col < Cols; ++Col) {
        // The values of the rows on screen: the slice holds no others.
        const int Want = std::max(sizeHintForColumn(Col), horizontalHeader()->sectionSizeHint(Col));
        horizontalHeader()->resizeSection(Col, std::min(Want, Max));
    }
}

qint64 TDBGrid::SourceRows() const {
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
    const qint64 Rows = SourceRows();
    const int Full = VisibleRows(), Cols = SourceColumns();
    const qint64 MaxTop = std::max<qint64>(0, Rows - Full);
    FTop = std::clamp<qint64>(FTop, 0, MaxTop);
    if (FCurRow >= Rows) FCurRow = Rows - 1;
    if (FCurCol >= Cols) FCurCol = Cols - 1;
    if (FCurRow < 0 || FCurCol < 0) {
        FCurRow = -1;
        FCurCol = -1;
    }
    FAnchorRow = std::clamp<qint64>(FAnchorRow, FCurRow < 0 ? -1 : 0, FCurRow < 0 ? -1 : Rows - 1);
    FAnchorCol = std::clamp(FAnchorCol, FCurCol < 0 ? -1 : 0, FCurCol < 0 ? -1 : Cols - 1);

    // Fetch, then repaint: a fetch inside the paint would leave the window half drawn while
    // it waits for a server.
    const int Count = int(std::min<qint64>(ShownRows(), Rows - FTop));
    if (auto* Fetcher = dynamic_cast<IRowFetcher*>(Source()); Fetcher && Count > 0)
        Fetcher->FetchRows(FTop, FTop + Count - 1);
    FSyncing = true;
    FSlice.SetWindow(int(FTop), Count, Refresh);
    FSyncing = false;

    FRowBar->setRange(0, int(MaxTop));
    FRowBar->setPageStep(Full);
    FRowBar->setSingleStep(1);
    FRowBar->setValue(int(FTop));
    const Qt::ScrollBarPolicy Policy = MaxTop > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != Policy) setVerticalScrollBarPolicy(Policy);
    if (static_cast<TRowIndicator*>(verticalHeader())->SetHighestRow(Rows))
        scheduleDelayedItemsLayout();
    SyncCurrent();
}

TCellBlock TDBGrid::Selection() const {
    if (FCurRow < 0) return {};
    TCellBlock B{std::min(FAnchorRow, FCurRow), std::max(FAnchorRow, FCurRow),
                 std::min(FAnchorCol, FCurCol), std::max(FAnchorCol, FCurCol)};
    if (FAllRows) {
        B.Top = 0;
        B.Bottom = SourceRows() - 1;
    }
    if (FAllColumns) {
        B.Left = 0;
        B.Right = SourceColumns() - 1;
    }
    return B;
}

// The view's current cell and selection are the part of ours that lies on screen.
void TDBGrid::SyncCurrent() {
    QItemSelectionModel* Model = selectionModel();
    if (!Model) return;
    FSyncing = true;
    const int Top = FSlice.Top(), Count = FSlice.rowCount();
    const TCellBlock Block = Selection();
    QItemSelection Shown;
    if (!Block.Empty() && Count > 0) {
        const qint64 First = std::max<qint64>(Block.Top, Top),
                     Last = std::min<qint64>(Block.Bottom, Top + Count - 1);
        if (First <= Last)
            Shown.select(FSlice.index(int(First - Top), Block.Left),
                         FSlice.index(int(Last - Top), Block.Right));
    }
    const QModelIndex Cell = FCurRow >= Top && FCurRow < Top + Count
                                 ? FSlice.index(int(FCurRow - Top), FCurCol)
                                 : QModelIndex();
    if (Model->selection() != Shown) Model->select(Shown, QItemSelectionModel::ClearAndSelect);
    if (Model->currentIndex() != Cell) Model->setCurrentIndex(Cell, QItemSelectionModel::NoUpdate);
    FSyncing = false;
}

void TDBGrid::ScrollToRow(qint64 Top) {
    FTop = Top;
    Relayout();
}

void TDBGrid::MoveTo(qint64 Row, int Column, bool Extend) {
    const qint64 Rows = SourceRows();
    const int Cols = SourceColumns();
    if (Rows == 0 || Cols == 0) return;
    const qint64 OldRow = FCurRow;
    const int OldCol = FCurCol;
    const TCellBlock OldBlock = Selection();
    FCurRow = std::clamp<qint64>(Row, 0, Rows - 1);
    FCurCol = std::clamp(Column, 0, Cols - 1);
    if (!Extend || FAnchorRow < 0) {
        FAnchorRow = FCurRow;
        FAnchorCol = FCurCol;
    }
    FAllRows = FAllColumns = false;
    const int Full = VisibleRows();
    if (FCurRow < FTop)
        FTop = FCurRow;
    else if (FCurRow >= FTop + Full)
        FTop = FCurRow - Full + 1;
    Relayout();
    // Sideways the view scrolls itself; the row is already wholly in sight.
    if (currentIndex().isValid()) QTableView::scrollTo(currentIndex());
    if (FCurRow != OldRow || FCurCol != OldCol) Announce();
    if (FCurRow != OldRow || FCurCol != OldCol || Selection() != OldBlock)
        emit CurrentCellChanged();
}

void TDBGrid::SetCurrentCell(qint64 Row, int Column) { MoveTo(Row, Column, false); }

void TDBGrid::SelectBlock(qint64 AnchorRow, int AnchorColumn, qint64 Row, int Column) {
    const qint64 Rows = SourceRows();
    const int Cols = SourceColumns();
    if (Rows == 0 || Cols == 0) return;
    FAnchorRow = std::clamp<qint64>(AnchorRow, 0, Rows - 1);
    FAnchorCol = std::clamp(AnchorColumn, 0, Cols - 1);
    MoveTo(Row, Column, true);
}

void TDBGrid::selectAll() {
    if (SourceRows() == 0 || SourceColumns() == 0) return;
    if (FCurRow < 0) MoveTo(FTop, 0, false);
    FAllRows = FAllColumns = true;
    SyncCurrent();
    emit CurrentCellChanged();
}

void TDBGrid::HeaderPressed(Qt::Orientation Orientation, int Section, bool Extend) {
    if (SourceRows() == 0 || SourceColumns() == 0 || Section < 0) return;
    setFocus(Qt::MouseFocusReason);
    // The current cell moves into the title's column or the number's row where it is on
    // screen; nothing scrolls.
    if (Orientation == Qt::Horizontal) {
        const int From = Extend && FAnchorCol >= 0 ? FAnchorCol : Section;
        const qint64 Row = FCurRow >= FTop && FCurRow < FTop + VisibleRows() ? FCurRow : FTop;
        MoveTo(Row, Section, false);
        FAnchorCol = From;
        FAllRows = true;
    } else {
        const qint64 Row = FSlice.Top() + qint64(Section);
        const qint64 From = Extend && FAnchorRow >= 0 ? FAnchorRow : Row;
        const int Col = FCurCol >= 0 ? FCurCol : std::max(0, columnAt(0));
        MoveTo(Row, Col, false);
        FAnchorRow = From;
        FAllColumns = true;
    }
    SyncCurrent();
    emit CurrentCellChanged();
}

void TDBGrid::Announce() {
    if (FCurRow < 0 || !hasFocus()) return;
    if (QAccessibleInterface* Cell = GridAccessibleCell(this, FCurRow, FCurCol)) {
        QAccessibleEvent Event(Cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&Event);
    }
}

void TDBGrid::scrollTo(const QModelIndex& Index, ScrollHint Hint) {
    if (FSyncing || !Index.isValid()) return;
    if (Index.model() != &FSlice && Index.model() != Source()) return;
    // A cell of the slice or of the whole result: the row is brought into sight in result rows.
    const qint64 Row = Index.model() == Source() ? Index.row() : qint64(FSlice.Top()) + Index.row();
    const int Full = VisibleRows();
    if (Row < FTop || Row >= FTop + Full) {
        FTop = Row < FTop ? Row : Row - Full + 1;
        Relayout();
    }
    QTableView::scrollTo(FSlice.index(int(Row - FSlice.Top()), Index.column()), Hint);
}

void TDBGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
    // The table view would announce a cell of the slice; Announce names the result's.
    QAbstractItemView::currentChanged(Current, Previous);
    if (!FSyncing && Current.isValid())
        MoveTo(qint64(FSlice.Top()) + Current.row(), Current.column(), false);
}

void TDBGrid::selectionChanged(const QItemSelection& Selected, const QItemSelection& Deselected) {
    // Skips the table view's announcement, which would count cells of the slice.
    QAbstractItemView::selectionChanged(Selected, Deselected);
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

std::pair<qint64, int> TDBGrid::CellAt(QPoint Pos) const {
    const int Width = viewport()->width(), Height = viewport()->height();
    const int RowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    const qint64 Top = FSlice.Top();
    const qint64 Row = Pos.y() < 0         ? Top - 1
                       : Pos.y() >= Height ? Top + VisibleRows()
                                           : Top + Pos.y() / RowHeight;
    const int Last = columnAt(Width - 1);
    int Col = columnAt(std::clamp(Pos.x(), 0, Width - 1));
    if (Pos.x() < 0)
        Col = std::max(0, columnAt(0) - 1);
    else if (Pos.x() >= Width && Last >= 0)
        Col = Last + 1;
    if (Col < 0) Col = SourceColumns() - 1; // right of the last column
    return {Row, Col};
}

void TDBGrid::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton) return Event->accept();
    const QPoint Pos = Event->position().toPoint();
    const QModelIndex Hit = indexAt(Pos);
    Event->accept();
    if (!Hit.isValid()) return;
    FDragging = true;
    MoveTo(qint64(FSlice.Top()) + Hit.row(), Hit.column(), Event->modifiers() & Qt::ShiftModifier);
}

void TDBGrid::DragTo(QPoint Pos) {
    if (!FDragging) return;
    const auto [Row, Col] = CellAt(Pos);
    MoveTo(Row, Col, true);
    // Held beyond an edge, the drag goes on scrolling there.
    if (viewport()->rect().contains(Pos))
        FDragScroll->stop();
    else if (!FDragScroll->isActive())
        FDragScroll->start();
}

void TDBGrid::mouseMoveEvent(QMouseEvent* Event) {
    Event->accept();
    if (!FDragging || !(Event->buttons() & Qt::LeftButton)) return;
    FDragPos = Event->position().toPoint();
    DragTo(FDragPos);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* Event) {
    Event->accept();
    if (Event->button() != Qt::LeftButton) return;
    FDragging = false;
    FDragScroll->stop();
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
    // Nothing to edit; the second press of a double click is a press like the first.
    mousePressEvent(Event);
}

bool TDBGrid::focusNextPrevChild(bool Next) {
    const qint64 Rows = SourceRows();
    const int Cols = SourceColumns();
    if (Rows == 0 || Cols == 0) return true;
    // Cells are counted in 64 bits: a large result has more cells than an int holds.
    qint64 Cell = FCurRow >= 0 ? FCurRow * Cols + FCurCol + (Next ? 1 : -1) : 0;
    Cell = std::clamp<qint64>(Cell, 0, Rows * Cols - 1);
    SetCurrentCell(Cell / Cols, int(Cell % Cols));
    return true;
}

void TDBGrid::CopySelection() {
    const TCellBlock Block = Selection();
    if (Block.Empty() || !Source()) return;
    const TBusyCursor Busy;
    const TWaitScope Scope; // one command: Esc cancels the fetches
    // Whole columns: chosen by their titles or Ctrl+A, or a block over every row of several.
    const bool Titles = FAllRows || (Block.Rows() == SourceRows() && SourceRows() > 1);
    TGridCopy Copy = CopyCells(*Source(), Block, Titles, FCopyLimit);
    // A cancelled or failed fetch leaves cells empty: such a copy would hand on wrong values,
    // so the clipboard keeps what it held.
    if (auto* Fetcher = dynamic_cast<IRowFetcher*>(Source());
        Waiter().Cancelled() || (Fetcher && Fetcher->ReadFailed()))
        return;
    auto* Data = new QMimeData;
    // UTF-8 bytes, half the memory of a QString; the platform offers them as text.
    Data->setData(QStringLiteral("text/plain"), Copy.Text);
    Data->setData(QStringLiteral("text/html"), Copy.Html);
    QGuiApplication::clipboard()->setMimeData(Data);
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
    const qint64 Rows = SourceRows();
    const int Cols = SourceColumns();
    if (Event->matches(QKeySequence::Copy)) {
        Event->accept();
        if (TApplication* App = TApplication::Instance())
            App->Guard([this] { CopySelection(); });
        else
            CopySelection();
        return;
    }
    if (Event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return Event->accept();
    }
    const Qt::KeyboardModifiers Mods = Event->modifiers();
    const bool Ctrl = Mods & Qt::ControlModifier, Shift = Mods & Qt::ShiftModifier;
    qint64 Row = FCurRow;
    int Col = FCurCol;
    switch (Event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        focusNextPrevChild(Event->key() == Qt::Key_Tab && !Shift);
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
    Event->accept();
    if (Rows == 0 || Cols == 0) return;
    if (Row < 0) return SetCurrentCell(FTop, 0); // the first key only shows where it is
    const qint64 Page = VisibleRows();
    switch (Event->key()) {
    case Qt::Key_Up: --Row; break;
    case Qt::Key_Down: ++Row; break;
    case Qt::Key_Left: --Col; break;
    case Qt::Key_Right: ++Col; break;
    // A page moves the rows and the current row alike: it keeps its place on screen.
    case Qt::Key_PageUp:
        Row = std::max<qint64>(0, Row - Page);
        FTop -= FCurRow - Row;
        break;
    case Qt::Key_PageDown:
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
    FTop = std::clamp<qint64>(FTop, 0, std::max<qint64>(0, Rows - Page));
    MoveTo(Row, Col, Shift);
}
