#include "PostgresEngine.h"

#include "DBErrors.h"
#include "PlatformTexts.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string.h>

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

// The server's name of the parameter whose type it could not tell ("$1"), from the message
// of a refused prepare: in "select $1" the only thing missing is the value.
std::optional<std::string> UntypedParameter(const PGresult* R) {
    const char* State = R ? PQresultErrorField(R, PG_DIAG_SQLSTATE) : nullptr;
    const char* Text = R ? PQresultErrorField(R, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!State || std::strcmp(State, "42P18") != 0 || !Text) return std::nullopt;
    const char* Dollar = std::strchr(Text, '$');
    if (!Dollar || !std::isdigit(static_cast<unsigned char>(Dollar[1]))) return std::nullopt;
    const char* End = Dollar + 1;
    while (std::isdigit(static_cast<unsigned char>(*End))) ++End;
    return std::string(Dollar, End);
}

class TPostgresStatement : public IStatement {
public:
    TPostgresStatement(PGconn* Conn, TResult Description) : Conn(Conn) {
        const int N = PQnfields(Description.get());
        for (int I = 0; I < N; ++I) {
            Names.emplace_back(PQfname(Description.get(), I));
            Types.push_back(PQftype(Description.get(), I));
        }
        if (PQnparams(Description.get()) > 0) Unbound = "$1";
    }
    // A statement the server refused to prepare because a parameter's type is unknown: it
    // names the parameter and fails with the server's error if executed anyway.
    TPostgresStatement(PGconn* Conn, std::string Parameter, TResult Refusal)
        : Conn(Conn), Unbound(std::move(Parameter)), Refusal(std::move(Refusal)) {}

    bool YieldsRows() const override { return !Names.empty(); }
    std::vector<std::string> FieldNames() const override { return Names; }
    std::optional<std::string> UnboundParameter() const override { return Unbound; }

    void Execute(TResultSet* Rows) override {
        if (Refusal) Raise(Conn, Refusal.get());
        if (!PQsendQueryPrepared(Conn, "", 0, nullptr, nullptr, nullptr, 0)) Raise(Conn, nullptr);
        // Row by row, so a large result is never held twice (libpq's copy and ours).
        PQsetSingleRowMode(Conn);
        TResult Failure;
        bool Copy = false;
        while (PGresult* Raw = PQgetResult(Conn)) {
            TResult R(Raw);
            switch (PQresultStatus(Raw)) {
            case PGRES_SINGLE_TUPLE:
                if (Rows && !Failure) AddRow(*Rows, Raw);
                break;
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
            case PGRES_EMPTY_QUERY: break;
            case PGRES_COPY_IN:
            case PGRES_COPY_OUT:
            case PGRES_COPY_BOTH:
                // libpq stays in the copy state until it is ended; left alone, PQgetResult
                // answers the same state forever.
                Copy = true;
                EndCopy(PQresultStatus(Raw));
                break;
            default:
                if (!Failure) Failure = std::move(R);
            }
        }
        if (Copy && PQstatus(Conn) == CONNECTION_OK)
            throw EDBEngineError({SCopyNotSupported}, int(PGRES_COPY_OUT));
        if (Failure) Raise(Conn, Failure.get());
        if (PQstatus(Conn) != CONNECTION_OK) Raise(Conn, nullptr);
    }

private:
    // Ends a copy without transferring data: incoming data is read and dropped (the server
    // sends it all anyway), outgoing data is refused, which aborts the statement.
    void EndCopy(ExecStatusType State) {
        if (State != PGRES_COPY_OUT) PQputCopyEnd(Conn, "COPY-Daten werden nicht übertragen");
        if (State == PGRES_COPY_IN) return;
        char* Data = nullptr;
        while (PQgetCopyData(Conn, &Data, 0) > 0) PQfreemem(Data);
    }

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
    std::optional<std::string> Unbound;
    TResult Refusal;
};

class TPostgresConnection : public IConnection {
public:
    explicit TPostgresConnection(PGconn* Conn) : Conn(Conn) {}
    ~TPostgresConnection() override { PQfinish(Conn); }
    TPostgresConnection(const TPostgresConnection&) = delete;
    TPostgresConnection& operator=(const TPostgresConnection&) = delete;

    std::unique_ptr<IStatement> Prepare(std::string_view Sql) override {
        // libpq takes a C string: the text would end at a zero.
        if (Sql.find('\0') != std::string_view::npos)
            throw EDBEngineError({SZeroCharInSQL}, int(PGRES_FATAL_ERROR));
        // The unnamed prepared statement: the server refuses more than one command in it.
        const std::string Text(Sql);
        TResult Prepared(PQprepare(Conn, "", Text.c_str(), 0, nullptr));
        if (!Prepared || PQresultStatus(Prepared.get()) != PGRES_COMMAND_OK) {
            if (auto Parameter = UntypedParameter(Prepared.get()))
                return std::make_unique<TPostgresStatement>(Conn, std::move(*Parameter),
                                                            std::move(Prepared));
            Raise(Conn, Prepared.get());
        }
        TResult Description(PQdescribePrepared(Conn, ""));
        if (!Description || PQresultStatus(Description.get()) != PGRES_COMMAND_OK)
            Raise(Conn, Description.get());
        return std::make_unique<TPostgresStatement>(Conn, std::move(Description));
    }

    bool Alive() const override { return PQstatus(Conn) == CONNECTION_OK; }

private:
    PGconn* Conn;
};

// Seconds libpq waits for a server that accepted the connection but does not answer,
// unless the connection text or PGCONNECT_TIMEOUT says otherwise.
constexpr const char* DefaultConnectTimeout = "15";

[[noreturn]] void FailAlias(const std::string& Alias, const char* Problem) {
    throw EDatabaseError(Format(SAliasProblem, {Alias, Problem}));
}

// libpq's own parse errors quote the text, which may hold a password: they are not shown.
bool HasPassword(const std::string& Alias, const std::string& ConnInfo) {
    char* Err = nullptr;
    PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &Err);
    if (Err) explicit_bzero(Err, std::strlen(Err));
    PQfreemem(Err);
    if (!Options) FailAlias(Alias, SConnInfoInvalid);
    bool Found = false;
    for (auto* O = Options; O->keyword; ++O)
        if (std::strcmp(O->keyword, "password") == 0 && O->val && *O->val) Found = true;
    PQconninfoFree(Options);
    return Found;
}

} // namespace

std::unique_ptr<IConnection> ConnectPostgres(const std::string& Alias, const std::string& ConnInfo,
                                             const TLogin* Login) {
    if (ConnInfo.find('\0') != std::string::npos) FailAlias(Alias, SConnInfoInvalid);
    if (HasPassword(Alias, ConnInfo)) FailAlias(Alias, SConnInfoPassword);
    // A value given before dbname is overridden by the same keyword in the connection text.
    std::vector<const char*> Keys, Values;
    const char* EnvTimeout = std::getenv("PGCONNECT_TIMEOUT");
    if (!EnvTimeout || !*EnvTimeout) {
        Keys.push_back("connect_timeout");
        Values.push_back(DefaultConnectTimeout);
    }
    for (auto [K, V] : {std::pair{"dbname", ConnInfo.c_str()},
                        {"client_encoding", "UTF8"},
                        {"fallback_application_name", "klsqlzugriff"}}) {
        Keys.push_back(K);
        Values.push_back(V);
    }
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
