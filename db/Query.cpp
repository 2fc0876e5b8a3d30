/*
 * Turns a query's SQL text into an open result or an executed command. Setting the text scans it
 * at once for colon parameters, and both Open and ExecSQL then go through Run, which uses the
 * scanned text. Run closes the old result, lets the database admit the statement and connect,
 * checks the text, and executes it inside TDatabase::Run. Rows reach the query through SetResult,
 * which also announces opening and closing.
 */
#include "Query.h"

#include "DBErrors.h"
#include "Database.h"
#include "PlatformTexts.h"

namespace {

bool IsQuote(char C) { return C == '\'' || C == '"' || C == '`'; }
bool EndsName(char C) {
    return C == ' ' || C == ',' || C == ';' || C == ')' || C == '\r' || C == '\n';
}

// Line and column (both from 1, columns in characters) of the first zero character of the
// lines, or {0, 0}. Engines take the text up to a zero as the whole statement.
std::pair<int, int> ZeroCharAt(const TStrings& Lines) {
    for (int L = 0; L < Lines.Count(); ++L) {
        const std::string Line = Lines[L];
        const auto At = Line.find('\0');
        if (At == std::string::npos) continue;
        int Column = 1;
        // UTF-8 continuation bytes are not counted: with "é" before the zero, At is 2 but Column
        // is 2 as well, the second character.
        for (size_t I = 0; I < At; ++I)
            if ((static_cast<unsigned char>(Line[I]) & 0xC0) != 0x80) ++Column;
        return {L + 1, Column};
    }
    return {0, 0};
}

} // namespace

TParamScan ScanParams(std::string_view Text) {
    TParamScan Scan;
    Scan.Text.reserve(Text.size());
    bool Literal = false;
    const size_t N = Text.size();
    size_t I = 0;
    while (I < N) {
        const char C = Text[I];
        if (IsQuote(C)) {
            Literal = !Literal;
        } else if (C == ':' && !Literal) {
            if (I + 1 < N && Text[I + 1] == ':') {
                Scan.Text += ':';
                I += 2;
                continue;
            }
            size_t J = I + 1;
            // Quotes flip the same Literal flag as outside a name, so a quoted name may hold
            // spaces: "id=:'a b';" gives the parameter a b and the text "id=?;".
            for (; J < N; ++J) {
                if (IsQuote(Text[J]))
                    Literal = !Literal;
                else if (!Literal && EndsName(Text[J]))
                    break;
            }
            std::string_view Name = Text.substr(I + 1, J - I - 1);
            if (!Name.empty() && IsQuote(Name.front())) {
                Name.remove_prefix(1);
                if (!Name.empty() && IsQuote(Name.back())) Name.remove_suffix(1);
            }
            Scan.Params.emplace_back(Name);
            Scan.Text += '?';
            I = J;
            continue;
        }
        Scan.Text += C;
        ++I;
    }
    return Scan;
}

TQuery::TQuery(std::string Name, TSession* Session)
    : FName(std::move(Name)), FSession(Session ? Session : &TSession::Default()) {}

TQuery::~TQuery() = default;

void TQuery::SetSQL(std::string_view Text) {
    FSQL.SetText(Text);
    FScan = ScanParams(FSQL.GetText());
}

void TQuery::Fail(const std::string& Message) const {
    throw EDatabaseError(Format(SComponentMessage, {FName, Message}));
}

void TQuery::Close() { SetResult(nullptr); }

void TQuery::Open() { Run(true); }

void TQuery::ExecSQL() { Run(false); }

void TQuery::Run(bool WantRows) {
    // Closing first means that a failure further down leaves the query closed, not showing the old
    // rows.
    Close();
    TDatabase& Db = FSession->Database(DatabaseName);
    Db.Admit(FScan.Text);
    Db.Connection();
    if (FSQL.Count() == 0 || FScan.Text.size() < 2) Fail(SNoSQLStatement);
    if (const auto [Line, Column] = ZeroCharAt(FSQL); Line)
        Fail(Format(SZeroCharInSQLAt, {std::to_string(Line), std::to_string(Column)}));
    // Before preparing: a marker "?" would only confuse the engine's own error.
    if (!FScan.Params.empty()) Fail(Format(SParameterNotFound, FScan.Params.front()));

    std::unique_ptr<TResultSet> Rows;
    Db.Run(FScan.Text, [&](IConnection& C) {
        auto Stmt = C.Prepare(FScan.Text);
        // The console never supplies values; an engine would run the statement with NULLs.
        if (auto Name = Stmt->UnboundParameter()) Fail(Format(SParameterNotFound, *Name));
        if (WantRows && Stmt->YieldsRows()) {
            // The fields once the cursor is open: an engine may learn them from the cursor.
            auto Cursor = Stmt->OpenCursor();
            // Without a cursor this empty result is what Execute fills below.
            Rows = std::make_unique<TResultSet>(Stmt->FieldNames(), StoreLimits);
            if (Cursor) {
                Rows->SetCursor(std::move(Cursor));
                return;
            }
        }
        // Rows is still null only when the statement claimed to yield nothing; ExecuteAsked runs
        // it and may return rows after all.
        if (WantRows && !Rows)
            Rows = Stmt->ExecuteAsked(StoreLimits);
        else
            Stmt->Execute(Rows.get());
    });
    if (!WantRows) return;
    // The statement has already run here, so its effects stand despite the error.
    if (!Rows) throw EDatabaseError(SNoCursorHandle);
    SetResult(std::move(Rows));
}

void TQuery::SetResult(std::unique_ptr<TResultSet> Result) {
    // Closing a closed query notifies nobody.
    if (!Result && !FResult) return;
    if (Result)
        Result->OnFailure = [this](std::exception_ptr E) {
            if (OnResultFailure) OnResultFailure(E);
        };
    // The old result is gone before OnStateChange runs, so listeners see only the new state.
    FResult = std::move(Result);
    if (OnStateChange) OnStateChange();
}
