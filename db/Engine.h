#pragma once

#include "ResultSet.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the data layer needs of a database engine, modelled on what SQLite, libpq and ODBC
// share: prepare one statement, tell whether it yields rows, execute, hand over the rows.
// Every failure throws EDBEngineError with the engine's texts. Single-threaded: a connection
// and its statements are used from one thread at a time.

class IStatement {
public:
    virtual ~IStatement() = default;
    // True when executing yields a result with fields (a query), false for a statement.
    virtual bool YieldsRows() const = 0;
    // The result's field names in result order; empty when YieldsRows() is false.
    virtual std::vector<std::string> FieldNames() const = 0;
    // The engine's name for the first parameter the statement takes a value for ("?", "?5",
    // "@neu", "$1"), or nothing when it takes none. Executing leaves parameters unbound.
    virtual std::optional<std::string> UnboundParameter() const = 0;
    // Runs the statement once. Rows, when given, receives every row of the result (built with
    // FieldNames()); without it any rows are read and dropped.
    virtual void Execute(TResultSet* Rows) = 0;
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
};

// Login data handed to an engine's connect. The password is wiped by its owner after use.
struct TLogin {
    std::string UserName;
    std::string Password;
};
