#include "PostgresEngine.h"

#include "DBErrors.h"
#include "PlatformTexts.h"
#include "TransactionControl.h"
#include "Waiter.h"

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string.h>
#include <utility>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Type OIDs of the built-in types stored as numbers (and bytea as bytes); everything else is
// kept as text, so numeric, dates and the like show exactly as the server writes them.
enum : Oid {
    ByteaOid = 17,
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

// The connection, shared by the connection object and the cursors still showing rows, with
// the cursors closed since the last command. Their CLOSE goes with the next command, so that
// closing a result never talks to the server on its own: a server that went away is then
// noticed, and reported, by the command as before.
// A cancel request on its way to the server; Wake becomes readable once it is taken.
struct TCancelRequest {
    std::atomic<bool> Done = false;
    const int Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~TCancelRequest() {
        if (Wake >= 0) ::close(Wake);
    }
};

struct TLink {
    explicit TLink(PGconn* Conn) : Conn(Conn) {}
    ~TLink() { PQfinish(Conn); }
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    PGconn* Conn;
    // A server that did not answer a cancel was given up: the link is shut, never used again.
    bool GivenUp = false;
    // The last cancel sent; the next command waits until the server has taken it, or it could
    // cancel that command instead.
    std::shared_ptr<TCancelRequest> Cancel;
    std::string PendingClose;
    // The server's warning that a COMMIT, ROLLBACK or BEGIN did nothing (SQLSTATE class 25:
    // no transaction in progress, or one already is), since the statement began.
    std::string TransactionWarning;
};

// Notices are not shown, except those that a transaction statement did nothing: the user would
// otherwise go on believing in a transaction that is not there.
void KeepTransactionWarning(void* Arg, const PGresult* R) {
    const char* State = PQresultErrorField(R, PG_DIAG_SQLSTATE);
    const char* Text = PQresultErrorField(R, PG_DIAG_MESSAGE_PRIMARY);
    if (State && Text && (std::strcmp(State, "25P01") == 0 || std::strcmp(State, "25001") == 0))
        static_cast<TLink*>(Arg)->TransactionWarning = Text;
}
using TConn = std::shared_ptr<TLink>;

[[noreturn]] void Raise(PGconn* Conn, const PGresult* R) {
    std::vector<std::string> Texts;
    if (const char* State = R ? PQresultErrorField(R, PG_DIAG_SQLSTATE) : nullptr;
        State && std::strcmp(State, "57014") == 0 && Waiter().Cancelled())
        throw ECommandCancelled(SCommandCancelled);
    if (R) {
        for (int Field : {PG_DIAG_MESSAGE_PRIMARY, PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT,
                          PG_DIAG_CONTEXT})
            if (const char* T = PQresultErrorField(R, Field)) Texts.emplace_back(T);
        if (Texts.empty() && *PQresultErrorMessage(R)) Texts.emplace_back(PQresultErrorMessage(R));
    }
    if (Texts.empty()) Texts.emplace_back(Conn ? PQerrorMessage(Conn) : "");
    const char* State = R ? PQresultErrorField(R, PG_DIAG_SQLSTATE) : nullptr;
    throw EDBEngineError(std::move(Texts), R ? int(PQresultStatus(R)) : int(PQstatus(Conn)),
                         State ? State : "");
}

// Asks the server to cancel what the connection runs. PQcancel waits for the server to take
// the request, which a stopped server never does: it runs on a thread of its own, which touches
// nothing but its copy of the cancel key.
void SendCancel(TLink& L) {
    PGcancel* Cancel = PQgetCancel(L.Conn);
    if (!Cancel) return;
    auto Request = std::make_shared<TCancelRequest>();
    L.Cancel = Request;
    std::thread([Cancel, Request] {
        char Err[256];
        PQcancel(Cancel, Err, sizeof Err);
        PQfreeCancel(Cancel);
        Request->Done = true;
        if (Request->Wake >= 0) ::eventfd_write(Request->Wake, 1);
    }).detach();
}

// Before a command starts: the cancel sent for an earlier one has been taken.
void SettleCancel(TLink& L) {
    if (!L.Cancel) return;
    const std::shared_ptr<TCancelRequest> R = std::move(L.Cancel);
    Waiter().Wait(
        R->Wake, [&R] { return R->Done.load(); }, [] {});
}

// Waits, with the window working, until Ready() (which reads what arrived) says so.
// A server that does not answer a cancel within the waiter's time is given up: the socket is
// shut, so libpq too sees the link as gone, and the wait throws.
void AwaitReady(TLink& L, const std::function<bool()>& Ready) {
    PGconn* C = L.Conn;
    if (Waiter().Wait(PQsocket(C), Ready, [&L] { SendCancel(L); }) == TWaitEnd::Ready) return;
    L.GivenUp = true;
    ::shutdown(PQsocket(C), SHUT_RDWR);
    PQconsumeInput(C);
    throw EDBEngineError({SServerNotAnswering}, int(CONNECTION_BAD));
}

// The next result of the command sent, as PQgetResult, but waiting responsively.
PGresult* NextResult(TLink& L) {
    PGconn* C = L.Conn;
    // An input error ends the wait too: PQgetResult reports it.
    AwaitReady(L, [C] { return !PQisBusy(C) || !PQconsumeInput(C) || !PQisBusy(C); });
    return PQgetResult(L.Conn);
}

// What PQexec answers for a command already sent (Sent: the send's return value): its last
// result, or its first failure; nullptr when sending failed.
TResult Finish(TLink& L, int Sent) {
    if (!Sent) return nullptr;
    TResult Last;
    while (PGresult* R = NextResult(L)) {
        if (Last && PQresultStatus(Last.get()) == PGRES_FATAL_ERROR) {
            PQclear(R);
            continue;
        }
        Last.reset(R);
        const ExecStatusType S = PQresultStatus(R);
        if (S == PGRES_COPY_IN || S == PGRES_COPY_OUT || S == PGRES_COPY_BOTH ||
            PQstatus(L.Conn) == CONNECTION_BAD)
            break;
    }
    return Last;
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
        case ByteaOid:
            // Bytes, as every engine and driver delivers them, whichever bytea_output is set.
            if (size_t N = 0;
                unsigned char* B = PQunescapeBytea(reinterpret_cast<const unsigned char*>(V), &N)) {
                struct TFree {
                    unsigned char* P;
                    ~TFree() { PQfreemem(P); }
                } Free{B};
                Rows.AddBlob({reinterpret_cast<const char*>(B), N});
                continue;
            }
            throw EDBEngineError({SLibpqNoMemoryForValue}, 0);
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
    void Opened(std::vector<Oid> Described, int64_t N) {
        Types = std::move(Described);
        Rows = N;
    }

    // Rows come one at a time (single-row mode) and are kept until the budget is reached; the
    // rest of that round trip is read and dropped. Each trip asks for as many rows as the budget
    // left holds of the widest row seen, and the trips of one fetch start small and grow eight
    // times each, so rows wider than the ones before cost little more than the budget to pass.
    void Fetch(int64_t First, int64_t Count, uint64_t MaxBytes, TResultSet& Out) override {
        if (Closed) throw EDBEngineError({SResultClosed}, 0);
        if (Conn->GivenUp) throw EDBEngineError({SServerNotAnswering}, int(CONNECTION_BAD));
        SettleCancel(*Conn);
        PGconn* C = Conn->Conn;
        const uint64_t Start = Out.AppendedBytes();
        auto Held = [&] { return Out.AppendedBytes() - Start; };
        uint64_t Growth = 16;
        for (int64_t Got = 0; Got < Count && (Got == 0 || Held() < MaxBytes);
             Growth = std::min<uint64_t>(Growth * 8, uint64_t(1) << 32)) {
            const uint64_t Left = MaxBytes > Held() ? MaxBytes - Held() : 1;
            const int64_t Ask = Widest
                                    ? int64_t(std::clamp<uint64_t>(std::min(Left / Widest, Growth),
                                                                   1, uint64_t(Count - Got)))
                                    : 1;
            // The first trip also positions before row First: one round trip.
            std::string Sql = Got == 0
                                  ? "MOVE ABSOLUTE " + std::to_string(First) + " IN " + Name + "; "
                                  : std::string();
            Sql += "FETCH FORWARD " + std::to_string(Ask) + " FROM " + Name;
            if (!PQsendQuery(C, Sql.c_str())) Raise(C, nullptr);
            PQsetSingleRowMode(C);
            TResult Failure;
            bool Full = false;
            int64_t Trip = 0;
            while (PGresult* Raw = NextResult(*Conn)) {
                TResult R(Raw);
                switch (PQresultStatus(Raw)) {
                case PGRES_SINGLE_TUPLE: {
                    if (Full || Failure) break;
                    const uint64_t Before = Out.AppendedBytes();
                    AddRow(Out, Raw, 0, Types);
                    Widest = std::max(Widest, Out.AppendedBytes() - Before);
                    ++Trip;
                    Full = Held() >= MaxBytes;
                    break;
                }
                case PGRES_TUPLES_OK:
                case PGRES_COMMAND_OK: break;
                default:
                    if (!Failure) Failure = std::move(R);
                }
            }
            if (Failure) Raise(C, Failure.get());
            if (PQstatus(C) != CONNECTION_OK) Raise(C, nullptr);
            Got += Trip;
            if (Trip < Ask && !Full) break; // the cursor has no more rows
        }
    }

    void Close() noexcept override {
        if (Closed) return;
        Closed = true;
        Conn->PendingClose += "CLOSE " + Name + ";";
    }

private:
    TConn Conn;
    std::string Name;
    std::vector<Oid> Types;
    int64_t Rows;
    uint64_t Widest = 0; // bytes of the widest row fetched so far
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
        if (PQnparams(Description.get()) > 0) Unbound = "$1";
    }
    // A query prepared as the cursor that will serve it (Cursor names it); its fields are
    // known once the cursor is open.
    TPostgresStatement(TConn Conn, std::string Text, std::string Cursor, bool Parameters)
        : Conn(std::move(Conn)), Text(std::move(Text)), Prepared(false),
          Declared(std::move(Cursor)) {
        if (Parameters) Unbound = "$1";
    }
    // A statement the server refused to prepare because a parameter's type is unknown: it
    // names the parameter and fails with the server's error if executed anyway.
    TPostgresStatement(TConn Conn, std::string Text, std::string Parameter, TResult Refusal)
        : Conn(std::move(Conn)), Text(std::move(Text)), Unbound(std::move(Parameter)),
          Refusal(std::move(Refusal)) {}

    bool YieldsRows() const override { return !Names.empty() || !Declared.empty(); }
    std::vector<std::string> FieldNames() const override { return Names; }
    std::optional<std::string> UnboundParameter() const override { return Unbound; }

    void Execute(TResultSet* Rows) override { Run(Rows, nullptr, nullptr); }

    // A query of no columns (SELECT FROM generate_series(1, 5)) is described like a command;
    // its rows show once it has run.
    std::unique_ptr<TResultSet> ExecuteAsked(const TStoreLimits& Limits) override {
        std::unique_ptr<TResultSet> Result;
        Run(nullptr, &Limits, &Result);
        return Result;
    }

    // The fields are taken from the cursor itself (FETCH 0 describes it), in the same trip as
    // the count: a pool that balances reads may have sent a separate describe to another
    // server, whose idea of the columns need not be the cursor's.
    std::unique_ptr<IRowCursor> OpenCursor() override {
        if (Declared.empty()) return nullptr;
        PGconn* C = Conn->Conn;
        const std::string Name = std::exchange(Declared, std::string());
        TResult Run = Finish(*Conn, PQsendQueryPrepared(C, "", 0, nullptr, nullptr, nullptr, 0));
        if (!Run || PQresultStatus(Run.get()) != PGRES_COMMAND_OK) Raise(C, Run.get());
        // Closes the server's cursor should counting fail.
        auto Cursor = std::make_unique<TPostgresCursor>(Conn, Name, std::vector<Oid>{}, 0);
        const std::string Sql = "FETCH FORWARD 0 FROM " + Name + "; MOVE ALL IN " + Name;
        if (!PQsendQuery(C, Sql.c_str())) Raise(C, nullptr);
        TResult Described, Moved, Failure;
        while (PGresult* Raw = NextResult(*Conn)) {
            TResult R(Raw);
            if (PQresultStatus(Raw) == PGRES_TUPLES_OK && !Described)
                Described = std::move(R);
            else if (PQresultStatus(Raw) == PGRES_COMMAND_OK && !Moved)
                Moved = std::move(R);
            else if (!Failure && PQresultStatus(Raw) != PGRES_TUPLES_OK &&
                     PQresultStatus(Raw) != PGRES_COMMAND_OK)
                Failure = std::move(R);
        }
        if (Failure) Raise(C, Failure.get());
        if (!Described || !Moved) Raise(C, nullptr);
        for (int I = 0, N = PQnfields(Described.get()); I < N; ++I) {
            Names.emplace_back(PQfname(Described.get(), I));
            Types.push_back(PQftype(Described.get(), I));
        }
        int64_t Rows = 0;
        const char* Tuples = PQcmdTuples(Moved.get());
        if (!Parse(Tuples, int(std::strlen(Tuples)), Rows))
            throw EDBEngineError({SUnexpectedMoveAnswer}, 0);
        Cursor->Opened(Types, Rows);
        return Cursor;
    }

private:
    // Runs the statement once; with Asked, a statement described without fields that yields
    // rows after all puts them into a result made there.
    void Run(TResultSet* Rows, const TStoreLimits* Limits, std::unique_ptr<TResultSet>* Asked) {
        PGconn* C = Conn->Conn;
        if (Refusal) Raise(C, Refusal.get());
        Conn->TransactionWarning.clear();
        // The unnamed statement is gone once a cursor was tried; the text is parsed again.
        const int Sent =
            Prepared ? PQsendQueryPrepared(C, "", 0, nullptr, nullptr, nullptr, 0)
                     : PQsendQueryParams(C, Text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        if (!Sent) Raise(C, nullptr);
        // Row by row, so a large result is never held twice (libpq's copy and ours).
        PQsetSingleRowMode(C);
        TResult Failure;
        bool Copy = false;
        std::exception_ptr StoreFailure;
        while (PGresult* Raw = NextResult(*Conn)) {
            TResult R(Raw);
            switch (PQresultStatus(Raw)) {
            case PGRES_SINGLE_TUPLE:
                if (Asked && !*Asked && Names.empty()) {
                    *Asked = std::make_unique<TResultSet>(std::vector<std::string>{}, *Limits);
                    Rows = Asked->get();
                }
                if (!Rows || Failure || StoreFailure) break;
                try {
                    AddRow(*Rows, Raw, 0, Types);
                } catch (...) {
                    // The store is full: stop the server and drain, so the connection stays
                    // usable, then report the store's failure.
                    StoreFailure = std::current_exception();
                    SendCancel(*Conn);
                }
                break;
            case PGRES_TUPLES_OK:
                if (Asked && !*Asked && Names.empty())
                    *Asked = std::make_unique<TResultSet>(std::vector<std::string>{}, *Limits);
                break;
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
        if (StoreFailure) std::rethrow_exception(StoreFailure);
        if (Copy && PQstatus(C) == CONNECTION_OK)
            throw EDBEngineError({SCopyNotSupported}, int(PGRES_COPY_OUT));
        if (Failure) Raise(C, Failure.get());
        if (PQstatus(C) != CONNECTION_OK) Raise(C, nullptr);
        if (!Conn->TransactionWarning.empty())
            throw EDBEngineError({Conn->TransactionWarning}, int(PGRES_NONFATAL_ERROR));
    }

    // Ends a copy without transferring data: incoming data is read and dropped (the server
    // sends it all anyway), outgoing data is refused, which aborts the statement.
    void EndCopy(ExecStatusType State) {
        PGconn* C = Conn->Conn;
        if (State != PGRES_COPY_OUT) PQputCopyEnd(C, "COPY-Daten werden nicht übertragen");
        if (State == PGRES_COPY_IN) return;
        for (;;) {
            char* Data = nullptr;
            int Got = 0;
            AwaitReady(*Conn, [&] {
                Got = PQgetCopyData(C, &Data, 1);
                return Got != 0 || !PQconsumeInput(C) || (Got = PQgetCopyData(C, &Data, 1)) != 0;
            });
            if (Got <= 0) break;
            PQfreemem(Data);
        }
    }

    TConn Conn;
    std::string Text;
    bool Prepared = true; // the unnamed statement is Text's own
    std::string Declared; // the cursor the unnamed statement declares, until it is opened
    std::vector<std::string> Names;
    std::vector<Oid> Types;
    std::optional<std::string> Unbound;
    TResult Refusal;
};

class TPostgresConnection : public IConnection {
public:
    explicit TPostgresConnection(TConn Conn) : Conn(std::move(Conn)) {}

    std::unique_ptr<IStatement> Prepare(std::string_view Sql) override {
        PGconn* C = Conn->Conn;
        // libpq takes a C string: the text would end at a zero.
        if (Sql.find('\0') != std::string_view::npos)
            throw EDBEngineError({SZeroCharInSQL}, int(PGRES_FATAL_ERROR));
        SettleCancel(*Conn);
        if (!Conn->PendingClose.empty()) {
            TResult Closed = Finish(*Conn, PQsendQuery(C, Conn->PendingClose.c_str()));
            Conn->PendingClose.clear();
            if (PQstatus(C) != CONNECTION_OK) Raise(C, Closed.get());
        }
        // The unnamed prepared statement: the server refuses more than one command in it.
        std::string Text(Sql);
        // A query outside the user's transaction is prepared as the cursor that serves it, so
        // that what describes it and what runs it are one server's work. Parsing runs nothing;
        // a text the server does not take as a cursor (INSERT ... RETURNING, data-modifying
        // WITH, SHOW) is prepared as it is. Inside the user's own transaction a held cursor
        // would die with a rollback.
        if (const std::string Word = LeadingWord(Text);
            PQtransactionStatus(C) == PQTRANS_IDLE &&
            (Word.empty() || Word == "SELECT" || Word == "VALUES" || Word == "TABLE" ||
             Word == "WITH")) {
            static uint64_t Serial = 0;
            std::string Name = "kl_rows_" + std::to_string(++Serial);
            const std::string Declare = "DECLARE " + Name + " SCROLL CURSOR WITH HOLD FOR " + Text;
            TResult Parsed = Finish(*Conn, PQsendPrepare(C, "", Declare.c_str(), 0, nullptr));
            if (Parsed && PQresultStatus(Parsed.get()) == PGRES_COMMAND_OK) {
                // The DECLARE's own description: its parameters, no fields.
                TResult Description = Finish(*Conn, PQsendDescribePrepared(C, ""));
                if (!Description || PQresultStatus(Description.get()) != PGRES_COMMAND_OK)
                    Raise(C, Description.get());
                return std::make_unique<TPostgresStatement>(Conn, std::move(Text), std::move(Name),
                                                            PQnparams(Description.get()) > 0);
            }
            if (PQstatus(C) != CONNECTION_OK) Raise(C, Parsed.get());
        }
        TResult Prepared = Finish(*Conn, PQsendPrepare(C, "", Text.c_str(), 0, nullptr));
        if (!Prepared || PQresultStatus(Prepared.get()) != PGRES_COMMAND_OK) {
            if (auto Parameter = UntypedParameter(Prepared.get()))
                return std::make_unique<TPostgresStatement>(
                    Conn, std::move(Text), std::move(*Parameter), std::move(Prepared));
            Raise(C, Prepared.get());
        }
        TResult Description = Finish(*Conn, PQsendDescribePrepared(C, ""));
        if (!Description || PQresultStatus(Description.get()) != PGRES_COMMAND_OK)
            Raise(C, Description.get());
        return std::make_unique<TPostgresStatement>(Conn, std::move(Text), std::move(Description));
    }

    bool Alive() const override { return !Conn->GivenUp && PQstatus(Conn->Conn) == CONNECTION_OK; }
    bool InTransaction() const override {
        const PGTransactionStatusType S = PQtransactionStatus(Conn->Conn);
        return S == PQTRANS_INTRANS || S == PQTRANS_INERROR;
    }
    // Servers from 14 on report both whenever they change (a promotion ends in_hot_standby).
    bool ReadOnlyServer() const override {
        for (const char* Parameter : {"in_hot_standby", "default_transaction_read_only"})
            if (const char* V = PQparameterStatus(Conn->Conn, Parameter);
                V && !std::strcmp(V, "on"))
                return true;
        return false;
    }

private:
    TConn Conn;
};

// Seconds libpq waits for a server that accepted the connection but does not answer,
// unless the connection text or PGCONNECT_TIMEOUT says otherwise.
constexpr const char* DefaultConnectTimeout = "15";

[[noreturn]] void FailAlias(const std::string& Alias, const char* Problem) {
    throw EDatabaseError(Format(SAliasProblem, {Alias, Problem}));
}

// The keyword libpq names in a parse error that refuses a keyword ('invalid connection option
// "x"', 'invalid URI query parameter: "x"'), or empty. Only then is the quoted word a keyword;
// other parse errors quote values, which may be a password.
std::string RefusedKeyword(const char* Err) {
    if (!Err) return {};
    const std::string_view E = Err;
    for (std::string_view Lead :
         {"invalid connection option \"", "invalid URI query parameter: \""})
        if (E.rfind(Lead, 0) == 0) {
            const size_t End = E.find('"', Lead.size());
            if (End != std::string_view::npos)
                return std::string(E.substr(Lead.size(), End - Lead.size()));
        }
    return {};
}

// The values libpq 15 accepts for the keywords it checks only when connecting; checked here so
// that a wrong one fails before the login is asked.
struct TEnumeratedOption {
    const char* Keyword;
    std::initializer_list<const char*> Values;
};
const TEnumeratedOption EnumeratedOptions[] = {
    {"sslmode", {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"}},
    {"gssencmode", {"disable", "prefer", "require"}},
    {"channel_binding", {"disable", "prefer", "require"}},
    {"target_session_attrs",
     {"any", "read-write", "read-only", "primary", "standby", "prefer-standby"}},
    {"ssl_min_protocol_version", {"TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"}},
    {"ssl_max_protocol_version", {"TLSv1", "TLSv1.1", "TLSv1.2", "TLSv1.3"}},
};

// libpq's own parse errors quote the text, which may hold a password: they are not shown; a
// refused keyword is named (a keyword never holds a password), its value never.
void CheckConnInfo(const std::string& Alias, const std::string& ConnInfo) {
    if (ConnInfo.find('\0') != std::string::npos) FailAlias(Alias, SConnInfoInvalid);
    char* Err = nullptr;
    PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), &Err);
    const std::string Keyword = RefusedKeyword(Err);
    if (Err) explicit_bzero(Err, std::strlen(Err));
    PQfreemem(Err);
    if (!Options) {
        if (!Keyword.empty())
            throw EDatabaseError(
                Format(SAliasProblem, {Alias, Format(SConnInfoUnknownKeyword, Keyword)}));
        FailAlias(Alias, SConnInfoInvalid);
    }
    const char* Problem = nullptr;
    std::string BadValueOf;
    for (auto* O = Options; O->keyword; ++O) {
        if (!O->val || !*O->val) continue;
        if (std::strcmp(O->keyword, "password") == 0) Problem = SConnInfoPassword;
        for (const auto& E : EnumeratedOptions)
            if (std::strcmp(O->keyword, E.Keyword) == 0 &&
                std::none_of(E.Values.begin(), E.Values.end(),
                             [&](const char* V) { return std::strcmp(V, O->val) == 0; }))
                BadValueOf = E.Keyword;
    }
    PQconninfoFree(Options);
    if (Problem) FailAlias(Alias, Problem);
    if (!BadValueOf.empty())
        throw EDatabaseError(Format(SAliasProblem, {Alias, Format(SConnInfoBadValue, BadValueOf)}));
}

// libpq's check of an option when connecting names the value too ('invalid sslmode value:
// "x"'): the keyword alone is shown.
std::string ConnectMessage(const std::string& Alias, const char* Msg) {
    const std::string_view M = Msg;
    if (M.rfind("invalid ", 0) == 0) {
        const size_t Space = M.find(' ', 8);
        if (Space != std::string_view::npos && M.substr(Space, 8) == " value: ")
            return Format(SAliasProblem,
                          {Alias, Format(SConnInfoBadValue, std::string(M.substr(8, Space - 8)))});
    }
    return std::string(M);
}

} // namespace

void CheckPostgresConnInfo(const std::string& Alias, const std::string& ConnInfo) {
    CheckConnInfo(Alias, ConnInfo);
}

namespace {

std::vector<std::string> CommaList(const char* V) {
    std::vector<std::string> Items;
    if (!V || !*V) return Items;
    for (const char* P = V;; ++P) {
        const char* End = std::strchr(P, ',');
        Items.emplace_back(P, End ? size_t(End - P) : std::strlen(P));
        if (!End) break;
        P = End;
    }
    return Items;
}

} // namespace

std::string RotatePostgresHosts(const std::string& ConnInfo, unsigned Shift) {
    PQconninfoOption* Options = PQconninfoParse(ConnInfo.c_str(), nullptr);
    if (!Options) return ConnInfo;
    size_t Hosts = 0;
    for (auto* O = Options; O->keyword; ++O)
        if (std::strcmp(O->keyword, "host") == 0 || std::strcmp(O->keyword, "hostaddr") == 0)
            Hosts = std::max(Hosts, CommaList(O->val).size());
    std::string Text = ConnInfo;
    if (Hosts > 1 && Shift % Hosts != 0) {
        Text.clear();
        for (auto* O = Options; O->keyword; ++O) {
            if (!O->val) continue;
            std::string Value = O->val;
            if (std::strcmp(O->keyword, "host") == 0 || std::strcmp(O->keyword, "hostaddr") == 0 ||
                std::strcmp(O->keyword, "port") == 0)
                if (std::vector<std::string> Items = CommaList(O->val); Items.size() == Hosts) {
                    std::rotate(Items.begin(), Items.begin() + long(Shift % Hosts), Items.end());
                    Value = Items[0];
                    for (size_t I = 1; I < Hosts; ++I) Value += "," + Items[I];
                }
            Text += (Text.empty() ? "" : " ") + std::string(O->keyword) + "='";
            for (char C : Value) {
                if (C == '\\' || C == '\'') Text += '\\';
                Text += C;
            }
            Text += '\'';
        }
    }
    PQconninfoFree(Options);
    return Text;
}

// One connect, run on a thread of its own: libpq's connect blocks (a server that accepted the
// connection and stopped answering holds it until connect_timeout), and with the asynchronous
// connect libpq neither keeps connect_timeout nor moves on to the next host of a list. The
// thread touches nothing but this job; the job lies in locked memory, as the login it copies.
struct TConnectJob {
    std::vector<TSecret, TLockedAllocator<TSecret>> Keys, Values;
    const int Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::mutex Lock;
    PGconn* Conn = nullptr; // set by the thread; taken by the waiting side
    bool Done = false, Abandoned = false;
    ~TConnectJob() {
        if (Conn) PQfinish(Conn);
        if (Wake >= 0) ::close(Wake);
    }
    void Run() {
        std::vector<const char*> K, V;
        for (size_t I = 0; I < Keys.size(); ++I) {
            K.push_back(Keys[I].c_str());
            V.push_back(Values[I].c_str());
        }
        K.push_back(nullptr);
        V.push_back(nullptr);
        PGconn* C = PQconnectdbParams(K.data(), V.data(), 1);
        std::lock_guard<std::mutex> G(Lock);
        if (Abandoned) {
            if (C) PQfinish(C);
        } else {
            Conn = C;
        }
        Done = true;
        if (Wake >= 0) ::eventfd_write(Wake, 1);
    }
};

// Connects with the window working; Esc abandons the connect (the thread finishes it alone).
PGconn* ConnectResponsively(std::vector<std::pair<const char*, const char*>> Params) {
    std::shared_ptr<TConnectJob> Job(new (LockedAllocate(sizeof(TConnectJob))) TConnectJob,
                                     [](TConnectJob* J) {
                                         J->~TConnectJob();
                                         LockedRelease(J, sizeof(TConnectJob));
                                     });
    for (auto [K, V] : Params) {
        Job->Keys.emplace_back(K);
        Job->Values.emplace_back(V);
    }
    bool Stop = false;
    std::thread([Job] { Job->Run(); }).detach();
    Waiter().Wait(
        Job->Wake,
        [&] {
            std::lock_guard<std::mutex> G(Job->Lock);
            return Job->Done || Stop;
        },
        [&Stop] { Stop = true; });
    std::lock_guard<std::mutex> G(Job->Lock);
    if (!Job->Done) {
        Job->Abandoned = true;
        throw ECommandCancelled(SCommandCancelled);
    }
    return std::exchange(Job->Conn, nullptr);
}

std::unique_ptr<IConnection> ConnectPostgres(const std::string& Alias, const std::string& ConnInfo,
                                             const TLogin* Login) {
    CheckConnInfo(Alias, ConnInfo);
    // A value given before dbname is overridden by the same keyword in the connection text.
    std::vector<std::pair<const char*, const char*>> Params;
    const char* EnvTimeout = std::getenv("PGCONNECT_TIMEOUT");
    if (!EnvTimeout || !*EnvTimeout) Params.emplace_back("connect_timeout", DefaultConnectTimeout);
    Params.emplace_back("dbname", ConnInfo.c_str());
    Params.emplace_back("client_encoding", "UTF8");
    Params.emplace_back("fallback_application_name", "klsqlzugriff");
    if (Login) {
        Params.emplace_back("user", Login->UserName.c_str());
        Params.emplace_back("password", Login->Password.c_str());
    }
    PGconn* Conn = ConnectResponsively(std::move(Params));
    if (!Conn) throw EDBEngineError({SLibpqNoMemory}, 0);
    if (PQstatus(Conn) != CONNECTION_OK) {
        std::string Msg = ConnectMessage(Alias, PQerrorMessage(Conn));
        // The server took the password and then ended the session with an error of its own
        // (libpq's own refusals, such as a read-only session under target_session_attrs, carry
        // no server severity). libpq keeps the SQLSTATE of a failed connect to itself.
        const bool Refused =
            Login && PQconnectionUsedPassword(Conn) && Msg.find("FATAL:") != std::string::npos;
        PQfinish(Conn);
        if (Refused) throw ELoginRefused({Msg}, int(CONNECTION_BAD));
        throw EDBEngineError({Msg}, int(CONNECTION_BAD));
    }
    // Closed when the connection and every cursor still showing rows are gone.
    auto Link = std::make_shared<TLink>(Conn);
    PQsetNoticeReceiver(Conn, KeepTransactionWarning, Link.get());
    return std::make_unique<TPostgresConnection>(std::move(Link));
}
