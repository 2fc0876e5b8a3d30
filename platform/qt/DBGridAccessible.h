#pragma once

#include <QtGlobal>

class QAccessibleInterface;
class TDBGrid;

// The grid's accessible table is the whole result: its rows, columns and titles, each cell
// made when asked for (its text read only then) and kept while the result stays, a bounded
// number of them. GUI thread only.

// Makes every TDBGrid answer with that table; once per program, later calls do nothing.
void InstallGridAccessibility();
// The result's shape changed (or the grid goes): the cells made so far are dropped. Nothing
// when no assistive technology has asked for the table.
void GridAccessibleReset(TDBGrid* Grid);
// The cell's interface (owned by the accessibility framework), for events; nullptr outside the
// result, and while nothing has asked for the grid's table (no assistive technology listens).
QAccessibleInterface* GridAccessibleCell(TDBGrid* Grid, qint64 Row, int Column);
