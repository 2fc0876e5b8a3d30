#pragma once

#include "LockedMemory.h"
#include "ResultSet.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string.h>
#include <string>
#include <string_view>
#include <vector>

// What the data layer needs of a database engine, modelled on what SQLite, libpq and ODBC
// share: prepare one statement, tell whether it yields rows, execute, hand over the rows.
// Every failure throws EDBEngineError with the engine's texts. Single-threaded: a connection
// and its statements and cursors are used from one thread at a time.
//
// Two ways to deliver rows:
//  - Execute(TResultSet*): the statement runs once and pushes every row, in order, into the
//    result's compact store (which spills to a temporary file when large). Every engine has
//    this; an engine that can neither re-step a statement nor hold a cursor needs nothing else.
//  - OpenCursor(): the statement runs once and the engine serves the rows on demand from one
//    consistent snapshot (a server-side cursor, or re-stepping a statement the engine vouches
//    is read-only and deterministic inside a read transaction that blocks no writer). The
//    client then holds only the rows on screen.

// What idle work could do towards a later fetch (IRowCursor::PrepareFetch).
enum class TPrepared {
    Ready,   // a fetch from the row asked for now starts without skipping rows
    Working, // more idle work brings it closer
    Unable   // idle work cannot help this result (or no longer can); stop asking
};

// The rows of one executed statement, served on demand. Owned by the result that shows them;
// keeps whatever engine handle it needs alive by itself, so it may outlive the IStatement and
// the IConnection it came from (it then fails cleanly rather than touch a closed handle).
class IRowCursor {
public:
    virtual ~IRowCursor() = default;
    // The exact number of rows of the result, fixed when the cursor was opened. >= 0.
    virtual int64_t RowCount() const = 0;
    // Appends rows [First, First + N) of the result, in result order, to Rows (BeginRow, one
    // Add per field, EndRow): N = Count, or fewer once the rows appended hold MaxBytes of values
    // (Rows.AppendedBytes()); at least one row. Meanwhile the engine holds at most one row
    // beyond them, so a fetch costs MaxBytes plus one row whatever the rows' sizes. Requires
    // 0 <= First, Count >= 1, First + Count <= RowCount(). The rows belong to the same snapshot
    // as RowCount(), whatever other connections wrote meanwhile. Throws EDBEngineError when the
    // rows can no longer be served (server gone, snapshot lost); later calls may throw again.
    // Rows may then hold part of the range.
    virtual void Fetch(int64_t First, int64_t Count, uint64_t MaxBytes, TResultSet& Rows) = 0;
    // Spends idle time, until about Deadline, to make a later Fetch(First, ...) cheap, where
    // reaching First would otherwise mean skipping every row before it. Rows, count and
    // snapshot stay as they are; a Fetch may come between calls. Throws EDBEngineError as Fetch
    // does. The default: nothing to gain (a server cursor jumps to a row at once).
    virtual TPrepared PrepareFetch(int64_t First, std::chrono::steady_clock::time_point Deadline) {
        (void)First;
        (void)Deadline;
        return TPrepared::Unable;
    }
    // Spends idle time, until about Deadline, on letting go of what the engine holds for the
    // result while its rows stay available (a read snapshot that keeps others from reclaiming
    // space). True while more remains. Rows, count and snapshot stay as they are; a Fetch may
    // come between calls. The default: nothing held that idle time could let go of.
    virtual bool ReleaseHold(std::chrono::steady_clock::time_point Deadline) {
        (void)Deadline;
        return false;
    }
    // Releases the engine's side (closes a server cursor, ends a read transaction); a server
    // round trip may be deferred to the connection's next command, so closing never talks to
    // a server that may be gone. Never throws. Called once by the owner before destruction; calling
    // it again, or destroying without it, is harmless.
    virtual void Close() noexcept = 0;
};

class IStatement {
public:
    virtual ~IStatement() = default;
    // True when executing yields a result with fields (a query), false for a statement.
    virtual bool YieldsRows() const = 0;
    // The result's field names in result order; empty when YieldsRows() is false. An engine
    // that learns them from the cursor tells them once OpenCursor has returned one.
    virtual std::vector<std::string> FieldNames() const = 0;
    // The engine's name for the first parameter the statement takes a value for ("?", "?5",
    // "@neu", "$1"), or nothing when it takes none. Executing leaves parameters unbound.
    virtual std::optional<std::string> UnboundParameter() const = 0;
    // Runs the statement once. Rows, when given, receives every row of the result (built with
    // FieldNames()), in order; without it any rows are read and dropped. When Rows throws
    // (the store's disk is full), the statement is abandoned, the connection stays usable and
    // the exception propagates unchanged.
    virtual void Execute(TResultSet* Rows) = 0;
    // Runs a statement that YieldsRows() said yields nothing, once, and returns the rows it
    // yields after all (an engine that knows the columns only once the statement has run: an
    // INSERT ... RETURNING, a CALL of a procedure that selects), or nullptr. The result is
    // built with Limits. The default runs it as Execute(nullptr) does.
    virtual std::unique_ptr<TResultSet> ExecuteAsked(const TStoreLimits& Limits) {
        (void)Limits;
        Execute(nullptr);
        return nullptr;
    }
    // Runs the statement once and returns a cursor over its rows, or nullptr when this
    // engine or this statement cannot be served on demand; in that case nothing has run and
    // the caller uses Execute instead. Only called when YieldsRows(); at most once per
    // statement, and never together with Execute. Failures of the statement itself throw.
    virtual std::unique_ptr<IRowCursor> OpenCursor() { return nullptr; }
};

class IConnection {
public:
    virtual ~IConnection() = default;
    // Prepares Sql (UTF-8) as exactly one statement; a text holding more than one statement, or a
    // zero character, is refused before anything runs. The statement must not outlive the
    // connection.
    virtual std::unique_ptr<IStatement> Prepare(std::string_view Sql) = 0;
    // False once the engine has lost the link (server gone); the owner then drops it.
    virtual bool Alive() const = 0;
    // Whether a transaction the user's statements began is open on the link (an aborted one
    // too), as of the last statement that completed; asked while the link is alive, answered
    // without a round trip. The default: an engine whose link cannot be lost need not tell.
    virtual bool InTransaction() const { return false; }
    // Whether the server refuses writes to every session (a hot standby, a server read-only
    // by default), as it last reported; answered without a round trip. Tells a standby's
    // refusal from a read-only transaction the user began.
    virtual bool ReadOnlyServer() const { return false; }
    // The host the connect reached, as the driver names it; empty when it does not say. A host
    // list's drivers go past hosts that are down without telling which one answered.
    virtual std::string ServedHost() const { return {}; }
};

// Login data handed to an engine's connect. The password's buffers are locked memory, wiped
// when released; copies an engine makes of it it wipes after use.
struct TLogin {
    std::string UserName;
    TSecret Password;
    ~TLogin() {
        if (!Password.empty()) explicit_bzero(Password.data(), Password.size());
    }
};
