#pragma once

#include "DBGrid.h"

#include <QByteArray>

class QAbstractItemModel;

// The clipboard's forms of a block of cells, UTF-8.
struct TGridCopy {
    QByteArray Text; // tab-separated, as spreadsheets read it
    QByteArray Html; // a table, for programs that take HTML
};

// The cells of Block (inside Model) with their whole values (the edit role, else the display
// role; none: empty). One cell alone is its value as it stands. A block is one line per row,
// each ending in a line break, values separated by tabs; a value holding a tab, a line break
// or a double quote is put in double quotes with its quotes doubled. Titles: the column titles
// come first, as a line and as a header row. Reads every cell of the block once, front to back.
// Throws Exception with the size when Text and Html together would pass LimitBytes; before
// reading anything when the block has too many cells to fit in any case.
TGridCopy CopyCells(const QAbstractItemModel& Model, const TCellBlock& Block, bool Titles,
                    qint64 LimitBytes);
