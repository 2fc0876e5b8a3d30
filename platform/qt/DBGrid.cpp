#include "DBGrid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

TDBGrid::TDBGrid(QWidget* Parent) : QTableView(Parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
}

bool TDBGrid::focusNextPrevChild(bool Next) {
    const QAbstractItemModel* M = model();
    const int Rows = M ? M->rowCount() : 0, Cols = M ? M->columnCount() : 0;
    if (Rows == 0 || Cols == 0) return true;
    const QModelIndex Cur = currentIndex();
    // Cells are counted in 64 bits: a large result has more cells than an int holds.
    qint64 Cell = Cur.isValid() ? qint64(Cur.row()) * Cols + Cur.column() + (Next ? 1 : -1) : 0;
    Cell = std::clamp<qint64>(Cell, 0, qint64(Rows) * Cols - 1);
    setCurrentIndex(M->index(int(Cell / Cols), int(Cell % Cols)));
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
    const QModelIndex Cell = currentIndex();
    if (!Event->matches(QKeySequence::Copy) || !Cell.isValid())
        return QTableView::keyPressEvent(Event);
    QVariant Value = Cell.data(Qt::EditRole);
    if (!Value.isValid()) Value = Cell.data(Qt::DisplayRole);
    QGuiApplication::clipboard()->setText(Value.toString());
    Event->accept();
}
