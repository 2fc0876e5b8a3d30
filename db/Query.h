#pragma once

#include "ResultSet.h"
#include "Strings.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TSession;

// The text that reaches the engine and the parameters found in it (see ScanParams).
struct TParamScan {
    std::string Text;
    std::vector<std::string> Params;
};

// Finds parameter markers in Text. A literal flag, off at the start, is toggled by every
// single quote, double quote and backquote. Outside a literal "::" becomes ":" and starts no
// marker; any other colon starts one whose name runs to the first blank, comma, semicolon,
// closing parenthesis, CR or LF met outside a literal (or the end). Quotes inside the name
// toggle the flag too; a name that starts with a quote loses its first and last quote. The
// marker becomes "?" and its name is added to Params in text order.
TParamScan ScanParams(std::string_view Text);

// The query component: runs one SQL text against a named database of a session, and holds the
// read-only result of a successful Open. Its own messages carry its name ("Query1: ...").
class TQuery {
public:
    explicit TQuery(std::string Name = "Query1", TSession* Session = nullptr);
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    const std::string& Name() const { return FName; }
    std::string DatabaseName = "DBKL";

    // The statement text as lines. Assigning splits at CR LF, CR or LF and scans the markers.
    const TStrings& SQL() const { return FSQL; }
    void SetSQL(std::string_view Text);
    // The parameters derived from the markers, in text order; never given values.
    const std::vector<std::string>& Params() const { return FScan.Params; }
    // The text that reaches the engine: the lines joined with CR LF, markers replaced.
    const std::string& EngineText() const { return FScan.Text; }

    // Opens the text as a query: connects on first use, prepares, executes and keeps the
    // result. A statement without rows is carried out and then fails with
    // "Fehler beim Erstellen des Cursor-Handle". On failure the query stays closed.
    void Open();
    // Executes the text, dropping any rows; the query is closed afterwards.
    void ExecSQL();
    // Releases the result; no effect when closed.
    void Close();

    bool Active() const { return FResult != nullptr; }
    // The exact number of rows of the open result; 0 when closed.
    int64_t RecordCount() const { return FResult ? FResult->RowCount() : 0; }
    const TResultSet* Result() const { return FResult.get(); }

    // Raised after the query opened or closed (the data source listens).
    std::function<void()> OnStateChange;
    // Raised once when the open result can no longer serve rows (the server went away, the
    // temporary file failed); called from inside a read of the result, which must not be
    // closed there. The data source posts the close and the error box.
    std::function<void(std::exception_ptr)> OnResultFailure;

    // How results store their rows; tests shrink it.
    TStoreLimits StoreLimits;

private:
    void Run(bool WantRows);
    void SetResult(std::unique_ptr<TResultSet> Result);
    [[noreturn]] void Fail(const std::string& Message) const;

    std::string FName;
    TSession* FSession;
    TStringList FSQL;
    TParamScan FScan;
    std::unique_ptr<TResultSet> FResult;
};
