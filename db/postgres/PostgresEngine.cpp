#include "PostgresEngine.h"

#include "DBErrors.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Type OIDs of the built-in types stored as numbers; everything else is kept as text, so
// numeric, dates and the like show exactly as the server writes them.
enum : Oid {
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701
};

struct TResultDeleter {
    void operator()(PGresult* R) const { PQclear(R); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;
using TConn = std::shared_ptr<PGconn>;

[[noreturn]] void Raise(PGconn* Conn, const PGresult* R) {
    std::vector<std::string> Texts;
    if (R) {
        for (int Field : {PG_DIAG_MESSAGE_PRIMARY, PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT,
                          PG_DIAG_CONTEXT})
            if (const char* T = PQresultErrorField(R, Field)) Texts.emplace_back(T);
        if (Texts.empty() && *PQresultErrorMessage(R)) Texts.emplace_back(PQresultErrorMessage(R));
    }
    if (Texts.empty()) Texts.emplace_back(Conn ? PQerrorMessage(Conn) : "");
    throw EDBEngineError(std::move(Texts), R ? int(PQresultStatus(R)) : int(PQstatus(Conn)));
}

// The whole text as a number, or false.
template <class T> bool Parse(const char* V, int Len, T& X) {
    auto [End, Ec] = std::from_chars(V, V + Len, X);
    return Ec == std::errc() && End == V + Len;
}

// Appends row Row of R, typed by the field types.
void AddRow(TResultSet& Rows, const PGresult* R, int Row, const std::vector<Oid>& Types) {
    Rows.BeginRow();
    for (int I = 0, N = int(Types.size()); I < N; ++I) {
        if (PQgetisnull(R, Row, I)) {
            Rows.AddNull();
            continue;
        }
        const char* V = PQgetvalue(R, Row, I);
        const int Len = PQgetlength(R, Row, I);
        switch (Types[size_t(I)]) {
        case Int2Oid:
        case Int4Oid:
        case Int8Oid:
        case OidOid:
            if (int64_t X; Parse(V, Len, X)) {
                Rows.AddInteger(X);
                continue;
            }
            break;
        case Float4Oid:
        case Float8Oid:
            // NaN and Infinity stay text, as the server spells them.
            if (double X; Parse(V, Len, X) && std::isfinite(X)) {
                Rows.AddFloat(X);
                continue;
            }
            break;
        default: break;
        }
        Rows.AddText({V, size_t(Len)});
    }
    Rows.EndRow();
}

// A result materialised by the server: DECLARE ... SCROLL CURSOR WITH HOLD runs the text once
// and keeps its rows server-side after the implicit transaction ends, so no transaction stays
// open and no lock is held while the rows are shown. MOVE counts, FETCH reads pages.
class TPostgresCursor : public IRowCursor {
public:
    TPostgresCursor(TConn Conn, std::string Name, std::vector<Oid> Types, int64_t Rows)
        : Conn(std::move(Conn)), Name(std::move(Name)), Types(std::move(Types)), Rows(Rows) {}
    ~TPostgresCursor() override { Close(); }

    int64_t RowCount() const override { return Rows; }
    void SetRowCount(int64_t N) { Rows = N; }

    void Fetch(int64_t First, int64_t Count, TResultSet& Out) override {
        if (Closed) throw EDBEngineError({"Die Ergebnismenge ist geschlossen"}, 0);
        // One round trip: position before row First, then read forward.
        const std::string Sql = "MOVE ABSOLUTE " + std::to_string(First) + " IN " + Name +
                                "; FETCH FORWARD " + std::to_string(Count) + " FROM " + Name;
        TResult R(PQexec(Conn.get(), Sql.c_str()));
        if (!R || PQresultStatus(R.get()) != PGRES_TUPLES_OK) Raise(Conn.get(), R.get());
        for (int I = 0, N = PQntuples(R.get()); I < N; ++I) AddRow(Out, R.get(), I, Types);
    }

    void Close() noexcept override {
        if (Closed) return;
        Closed = true;
        if (PQstatus(Conn.get()) != CONNECTION_OK) return;
        PQclear(PQexec(Conn.get(), ("CLOSE " + Name).c_str()));
    }

private:
    TConn Conn;
    std::string Name;
    std::vector<Oid> Types;
    int64_t Rows;
    bool Closed = false;
};

class TPostgresStatement : public IStatement {
public:
    TPostgresStatement(TConn Conn, std::string Text, TResult Description)
        : Conn(std::move(Conn)), Text(std::move(Text)) {
        const int N = PQnfields(Description.get());
        for (int I = 0; I < N; ++I) {
            Names.emplace_back(PQfname(Description.get(), I));
            Types.push_back(PQftype(Description.get(), I));
        }
    }

    bool YieldsRows() const override { return !Names.empty(); }
    std::vector<std::string> FieldNames() const override { return Names; }

    void Execute(TResultSet* Rows) override {
        PGconn* C = Conn.get();
        // The unnamed statement is gone once a cursor was tried; the text is parsed again.
        const int Sent =
            Prepared ? PQsendQueryPrepared(C, "", 0, nullptr, nullptr, nullptr, 0)
                     : PQsendQueryParams(C, Text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        if (!Sent) Raise(C, nullptr);
        // Row by row, so a large result is never held twice (libpq's copy and ours).
        PQsetSingleRowMode(C);
        TResult Failure;
        std::exception_ptr StoreFailure;
        while (PGresult* Raw = PQgetResult(C)) {
            TResult R(Raw);
            switch (PQresultStatus(Raw)) {
            case PGRES_SINGLE_TUPLE:
                if (!Rows || Failure || StoreFailure) break;
                try {
                    AddRow(*Rows, Raw, 0, Types);
                } catch (...) {
                    // The store is full: stop the server and drain, so the connection stays
                    // usable, then report the store's failure.
                    StoreFailure = std::current_exception();
                    if (PGcancel* Cancel = PQgetCancel(C)) {
                        char Err[256];
                        PQcancel(Cancel, Err, sizeof Err);
                        PQfreeCancel(Cancel);
                    }
                }
                break;
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
            case PGRES_EMPTY_QUERY: break;
            default:
                if (!Failure) Failure = std::move(R);
            }
        }
        if (StoreFailure) std::rethrow_exception(StoreFailure);
        if (Failure) Raise(C, Failure.get());
        if (PQstatus(C) != CONNECTION_OK) Raise(C, nullptr);
    }

    std::unique_ptr<IRowCursor> OpenCursor() override {
        PGconn* C = Conn.get();
        // Inside the user's own transaction a held cursor would die with a rollback.
        if (PQtransactionStatus(C) != PQTRANS_IDLE) return nullptr;
        static uint64_t Serial = 0;
        const std::string Name = "kl_rows_" + std::to_string(++Serial);
        // Parsing the wrapped text runs nothing: a text the server does not take as a cursor
        // (INSERT ... RETURNING, data-modifying WITH, SHOW) is run once by Execute instead.
        Prepared = false;
        const std::string Declare = "DECLARE " + Name + " SCROLL CURSOR WITH HOLD FOR " + Text;
        TResult Parsed(PQprepare(C, "", Declare.c_str(), 0, nullptr));
        if (!Parsed || PQresultStatus(Parsed.get()) != PGRES_COMMAND_OK) {
            if (PQstatus(C) != CONNECTION_OK) Raise(C, Parsed.get());
            return nullptr;
        }
        TResult Run(PQexecPrepared(C, "", 0, nullptr, nullptr, nullptr, 0));
        if (!Run || PQresultStatus(Run.get()) != PGRES_COMMAND_OK) Raise(C, Run.get());
        // Closes the server's cursor should counting fail.
        auto Cursor = std::make_unique<TPostgresCursor>(Conn, Name, Types, 0);
        TResult Moved(PQexec(C, ("MOVE ALL IN " + Name).c_str()));
        if (!Moved || PQresultStatus(Moved.get()) != PGRES_COMMAND_OK) Raise(C, Moved.get());
        int64_t Rows = 0;
        const char* Tuples = PQcmdTuples(Moved.get());
        if (!Parse(Tuples, int(std::strlen(Tuples)), Rows))
            throw EDBEngineError({"Unerwartete Antwort des Servers auf MOVE"}, 0);
        Cursor->SetRowCount(Rows);
        return Cursor;
    }

private:
    TConn Conn;
    std::string Text;
    bool Prepared = true;
    std::vector<std::string> Names;
    std::vector<Oid> Types;
};

class TPostgresConnection : public IConnection {
public:
    explicit TPostgresConnection(TConn Conn) : Conn(std::move(Conn)) {}

    std::unique_ptr<IStatement> Prepare(std::string_view Sql) override {
        PGconn* C = Conn.get();
        // The unnamed prepared statement: the server refuses more than one command in it.
        std::string Text(Sql);
        TResult Prepared(PQprepare(C, "", Text.c_str(), 0, nullptr));
        if (!Prepared || PQresultStatus(Prepared.get()) != PGRES_COMMAND_OK)
            Raise(C, Prepared.get());
        TResult Description(PQdescribePrepared(C, ""));
        if (!Description || PQresultStatus(Description.get()) != PGRES_COMMAND_OK)
            Raise(C, Description.get());
        return std::make_unique<TPostgresStatement>(Conn, std::move(Text), std::move(Description));
    }

    bool Alive() const override { return PQstatus(Conn.get()) == CONNECTION_OK; }

private:
    TConn Conn;
};

bool HasPassword(const std::string& ConnInfo) {
    char* Err = nullptr;
    PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &Err);
    if (!Options) {
        std::string Msg = Err ? Err : "ungültige Verbindungsangabe";
        PQfreemem(Err);
        throw EDBEngineError({Msg}, 0);
    }
    bool Found = false;
    for (auto* O = Options; O->keyword; ++O)
        if (std::strcmp(O->keyword, "password") == 0 && O->val && *O->val) Found = true;
    PQconninfoFree(Options);
    return Found;
}

} // namespace

std::unique_ptr<IConnection> ConnectPostgres(const std::string& ConnInfo, const TLogin* Login) {
    if (HasPassword(ConnInfo))
        throw EDatabaseError("Die Verbindungsangabe enthält ein Passwort; Passwörter werden "
                             "nicht gespeichert (Passwortdatei ~/.pgpass oder Login verwenden)");
    std::vector<const char*> Keys{"dbname", "client_encoding", "fallback_application_name"};
    std::vector<const char*> Values{ConnInfo.c_str(), "UTF8", "klsqlzugriff"};
    if (Login) {
        Keys.push_back("user");
        Values.push_back(Login->UserName.c_str());
        Keys.push_back("password");
        Values.push_back(Login->Password.c_str());
    }
    Keys.push_back(nullptr);
    Values.push_back(nullptr);

    PGconn* Conn = PQconnectdbParams(Keys.data(), Values.data(), 1);
    if (!Conn) throw EDBEngineError({"libpq: kein Speicher für die Verbindung"}, 0);
    if (PQstatus(Conn) != CONNECTION_OK) {
        std::string Msg = PQerrorMessage(Conn);
        PQfinish(Conn);
        throw EDBEngineError({Msg}, int(CONNECTION_BAD));
    }
    PQsetNoticeProcessor(
        Conn, [](void*, const char*) {}, nullptr);
    // Closed when the connection and every cursor still showing rows are gone.
    return std::make_unique<TPostgresConnection>(TConn(Conn, PQfinish));
}
