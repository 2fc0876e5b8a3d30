#pragma once

#include <QTableView>

// The data grid: a read-only table view whose Tab and Shift+Tab move between cells (row by
// row) and never lead out of it, with nothing to move to while no result is shown.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* Parent = nullptr);

protected:
    bool focusNextPrevChild(bool Next) override;
    // Copy takes the current cell's whole value (its edit role), not the shortened display.
    void keyPressEvent(QKeyEvent* Event) override;
};
