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

class TPostgresStatement : public IStatement {
public:
    TPostgresStatement(PGconn* Conn, TResult Description) : Conn(Conn) {
        const int N = PQnfields(Description.get());
        for (int I = 0; I < N; ++I) {
            Names.emplace_back(PQfname(Description.get(), I));
            Types.push_back(PQftype(Description.get(), I));
        }
    }

    bool YieldsRows() const override { return !Names.empty(); }
    std::vector<std::string> FieldNames() const override { return Names; }

    void Execute(TResultSet* Rows) override {
        if (!PQsendQueryPrepared(Conn, "", 0, nullptr, nullptr, nullptr, 0)) Raise(Conn, nullptr);
        // Row by row, so a large result is never held twice (libpq's copy and ours).
        PQsetSingleRowMode(Conn);
        TResult Failure;
        while (PGresult* Raw = PQgetResult(Conn)) {
            TResult R(Raw);
            switch (PQresultStatus(Raw)) {
            case PGRES_SINGLE_TUPLE:
                if (Rows && !Failure) AddRow(*Rows, Raw);
                break;
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
            case PGRES_EMPTY_QUERY: break;
            default:
                if (!Failure) Failure = std::move(R);
            }
        }
        if (Failure) Raise(Conn, Failure.get());
        if (PQstatus(Conn) != CONNECTION_OK) Raise(Conn, nullptr);
    }

private:
    void AddRow(TResultSet& Rows, const PGresult* R) const {
        Rows.BeginRow();
        for (int I = 0, N = int(Names.size()); I < N; ++I) {
            if (PQgetisnull(R, 0, I)) {
                Rows.AddNull();
                continue;
            }
            const char* V = PQgetvalue(R, 0, I);
            const int Len = PQgetlength(R, 0, I);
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

    PGconn* Conn;
    std::vector<std::string> Names;
    std::vector<Oid> Types;
};

class TPostgresConnection : public IConnection {
public:
    explicit TPostgresConnection(PGconn* Conn) : Conn(Conn) {}
    ~TPostgresConnection() override { PQfinish(Conn); }
    TPostgresConnection(const TPostgresConnection&) = delete;
    TPostgresConnection& operator=(const TPostgresConnection&) = delete;

    std::unique_ptr<IStatement> Prepare(std::string_view Sql) override {
        // The unnamed prepared statement: the server refuses more than one command in it.
        const std::string Text(Sql);
        TResult Prepared(PQprepare(Conn, "", Text.c_str(), 0, nullptr));
        if (!Prepared || PQresultStatus(Prepared.get()) != PGRES_COMMAND_OK)
            Raise(Conn, Prepared.get());
        TResult Description(PQdescribePrepared(Conn, ""));
        if (!Description || PQresultStatus(Description.get()) != PGRES_COMMAND_OK)
            Raise(Conn, Description.get());
        return std::make_unique<TPostgresStatement>(Conn, std::move(Description));
    }

    bool Alive() const override { return PQstatus(Conn) == CONNECTION_OK; }

private:
    PGconn* Conn;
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
    return std::make_unique<TPostgresConnection>(Conn);
}
