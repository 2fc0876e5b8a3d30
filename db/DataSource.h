#pragma once

#include "RowFetcher.h"

#include <QAbstractTableModel>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

class QTimer;
class TQuery;
class TResultSet;

// At most this many characters of a value reach the grid's display, tooltip and accessibility
// texts: laying out a text of megabytes takes seconds per repaint.
inline constexpr size_t GridTextChars = 4000;

// The grid's text of a cell: its display text, cut after GridTextChars characters (at a
// character boundary) with a mark appended when longer. Costs O(GridTextChars) however long
// the value is.
QString GridText(const TResultSet& Result, int64_t Row, int Field);

// Links a query to a grid: a read-only table model over the query's open result, one column
// per field titled with its name, row numbers as the row indicator, nothing while the query is
// closed. Cells are formatted when the view asks for them; NULL shows empty. Display, tooltip
// and accessibility texts are GridText; the edit role holds the whole value (for copying).
class TDataSource : public QAbstractTableModel, public IRowFetcher {
    Q_OBJECT
public:
    explicit TDataSource(QObject* Parent = nullptr);
    ~TDataSource() override;

    TQuery* DataSet() const { return FDataSet; }
    // Not owned; the data source takes over the query's OnStateChange and OnResultFailure.
    void SetDataSet(TQuery* Query);

    // A result that fails while shown (server gone, temporary file unreadable): the data
    // source closes the query from the event loop, so the grid empties, and then hands the
    // failure to OnError once (the window shows the error box).
    std::function<void(std::exception_ptr)> OnError;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // Reads a value of each row, which fetches the pages they lie in; one command for the
    // waiter (Waiter.h). While a wait lets the window work, neither reads the result.
    void FetchRows(int64_t First, int64_t Last) override;
    bool ReadFailed() const override;

private:
    // Closes the query from the event loop and hands E to OnError, unless Failed is gone.
    void ReportFailure(const TResultSet* Failed, std::exception_ptr E);

    TQuery* FDataSet = nullptr;
    // Gives the open result idle time (TResultSet::UseIdleTime) in short slices, from shortly
    // after it opened until it needs no more or closes.
    QTimer* FIdle;
};
