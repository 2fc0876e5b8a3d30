#include "OdbcEngine.h"

#include "Ascii.h"
#include "ConnectionString.h"
#include "DBErrors.h"
#include "LockedMemory.h"
#include "PlatformTexts.h"
#include "StatementText.h"
#include "TransactionControl.h"
#include "Utf8.h"
#include "Waiter.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <langinfo.h>
#include <link.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string.h>
#include <thread>
#include <utility>

namespace {

static_assert(sizeof(SQLWCHAR) == 2, "the driver manager's wide characters must be UTF-16");

using TWide = std::vector<SQLWCHAR>;

TWide Wide(std::string_view S) {
    TWide W;
    W.reserve(S.size() + 1);
    AppendUtf16(W, S);
    W.push_back(0);
    return W;
}

template <class T> void Wipe(T& Secret) {
    if (!Secret.empty()) explicit_bzero(Secret.data(), Secret.size() * sizeof(Secret[0]));
    Secret.clear();
}

// What a connection and its statements share.
struct TLink {
    bool Lost = false;   // the driver reported the link gone (SQLSTATE class 08)
    bool Failed = false; // a call failed since the link was last checked
    // The driver takes and gives UTF-16; otherwise it is a narrow driver, given and read in
    // UTF-8, since the driver manager would narrow UTF-16 by cutting off the high bytes.
    bool Wide = true;
    // Text values can be read as UTF-8 (SQL_C_CHAR), which costs a wide driver far less than
    // UTF-16: a narrow driver, or a wide one known to pass the server's UTF-8 through. With
    // Utf8LocaleOnly, only while the C library's character set is UTF-8 (the PostgreSQL driver
    // converts such values to the locale's character set).
    bool Utf8Text = false;
    bool Utf8LocaleOnly = false;
    // Prepared only to be described, then run as a direct execution: the PostgreSQL driver
    // holds a prepared statement's whole result twice (the library's copy and its own).
    bool ExecuteDirect = false;
    // SQLGetData works on a row of a fetched block once positioned there (SQL_GD_BLOCK).
    bool BlockGetData = false;
    // A transaction the user's text began is open: tracked from the statements' leading words,
    // since the driver stays in autocommit mode and does not tell.
    bool InTransaction = false;
    // Gives the connection's handles (dbc, env) up to a driver call that did not return, which
    // frees them once it does; the connection is lost from then on.
    std::function<void(SQLHANDLE& Dbc, SQLHANDLE& Env)> HandOver;
};

bool Utf8Locale() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// Whether a connect's failure text is libpq's report of a server that ended the session with
// an error of its own, passed through by the PostgreSQL driver under SQLSTATE 08001. Only the
// refusals a server sends before it asks for the password (starting up, shutting down, full)
// are not the login's: taking one of those for a refusal costs a needless prompt, the other
// way round a refused password would be sent again and again.
bool LibpqServerRefusal(std::string_view Text) {
    if (Text.find("failed: FATAL:") == std::string_view::npos) return false;
    for (std::string_view Outage : {"the database system is", "too many clients"})
        if (Text.find(Outage) != std::string_view::npos) return false;
    return true;
}

// The driver's diagnostic records as engine texts; a lost link is marked in Link. A connect's
// failure of SQLSTATE class 28 (invalid authorization), or libpq's report of one, is an
// ELoginRefused.
[[noreturn]] void Raise(SQLSMALLINT Type, SQLHANDLE Handle, SQLRETURN Rc, TLink* Link,
                        bool Connecting = false) {
    std::vector<std::string> Texts;
    bool Refused = false;
    int Code = Rc;
    std::string FirstState;
    const bool Wide = !Link || Link->Wide;
    for (SQLSMALLINT Rec = 1; Handle != SQL_NULL_HANDLE; ++Rec) {
        SQLWCHAR State[6] = {};
        SQLCHAR NarrowState[6] = {};
        SQLINTEGER Native = 0;
        std::vector<char> Msg(2048);
        SQLSMALLINT Len = 0;
        auto Get = [&] {
            const SQLSMALLINT Units = SQLSMALLINT(Msg.size() / (Wide ? sizeof(SQLWCHAR) : 1));
            return Wide ? SQLGetDiagRecW(Type, Handle, Rec, State, &Native,
                                         reinterpret_cast<SQLWCHAR*>(Msg.data()), Units, &Len)
                        : SQLGetDiagRec(Type, Handle, Rec, NarrowState, &Native,
                                        reinterpret_cast<SQLCHAR*>(Msg.data()), Units, &Len);
        };
        SQLRETURN R = Get();
        if (R == SQL_SUCCESS_WITH_INFO && Len > 0) {
            Msg.resize((size_t(Len) + 1) * sizeof(SQLWCHAR));
            R = Get();
        }
        if (!SQL_SUCCEEDED(R)) break;
        if (Rec == 1) {
            Code = int(Native);
            for (int I = 0; I < 5 && (Wide ? State[I] : NarrowState[I]); ++I)
                FirstState += char(Wide ? State[I] & 0x7f : NarrowState[I] & 0x7f);
        }
        const bool LinkClass = Wide ? State[0] == '0' && State[1] == '8'
                                    : NarrowState[0] == '0' && NarrowState[1] == '8';
        if (LinkClass && Link) Link->Lost = true;
        Refused |= Wide ? State[0] == '2' && State[1] == '8'
                        : NarrowState[0] == '2' && NarrowState[1] == '8';
        if (Link) Link->Failed = true;
        std::string Text;
        const size_t Units = size_t(std::max<SQLSMALLINT>(Len, 0));
        if (Wide)
            AppendUtf8FromUtf16(Text, reinterpret_cast<const SQLWCHAR*>(Msg.data()),
                                std::min(Units, Msg.size() / sizeof(SQLWCHAR)));
        else
            Text.assign(Msg.data(), std::min(Units, Msg.size()));
        Refused |= Connecting && LibpqServerRefusal(Text);
        Texts.push_back(std::move(Text));
    }
    // A driver may give the same text again inside a longer record (the PostgreSQL driver's
    // lost link: the server's text, then that text with its own line added): once is enough.
    std::vector<std::string> Kept;
    for (const std::string& T : Texts)
        if (std::none_of(Texts.begin(), Texts.end(), [&](const std::string& Longer) {
                return Longer.size() > T.size() && !T.empty() &&
                       Longer.find(T) != std::string::npos;
            }))
            Kept.push_back(T);
    if (Connecting && Refused) throw ELoginRefused(std::move(Kept), Code, FirstState);
    throw EDBEngineError(std::move(Kept), Code, FirstState);
}

class THandle {
public:
    THandle(SQLSMALLINT Type, SQLHANDLE Parent) : Type(Type) {
        const SQLRETURN Rc = SQLAllocHandle(Type, Parent, &H);
        if (!SQL_SUCCEEDED(Rc)) {
            H = SQL_NULL_HANDLE;
            if (Type == SQL_HANDLE_ENV) throw EDBEngineError({SOdbcNoDriverManager}, Rc);
            Raise(Type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC, Parent, Rc, nullptr);
        }
    }
    ~THandle() {
        if (H != SQL_NULL_HANDLE) SQLFreeHandle(Type, H);
    }
    // The handle, no longer freed here.
    SQLHANDLE Release() { return std::exchange(H, SQLHANDLE(SQL_NULL_HANDLE)); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    SQLHANDLE Get() const { return H; }

private:
    SQLSMALLINT Type;
    SQLHANDLE H = SQL_NULL_HANDLE;
};

// A driver call that may wait for the server runs on a thread of its own while the window
// works on (Waiter.h): the thread runs the driver's code alone and touches nothing of ours but
// this state. A cancel calls SQLCancel from the waiting thread, the documented way to cancel a
// call running on another. A driver that still has not returned once the waiter gives up keeps
// the statement's and the connection's handles, which its thread frees when it returns.
struct TDriverCall {
    std::mutex M;
    bool Done = false;
    bool Abandoned = false;
    SQLRETURN Rc = SQL_ERROR;
    SQLHANDLE Stmt = SQL_NULL_HANDLE, Dbc = SQL_NULL_HANDLE, Env = SQL_NULL_HANDLE;
    const int Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~TDriverCall() {
        if (Wake >= 0) ::close(Wake);
    }
    void FreeAbandoned() {
        if (Stmt) SQLFreeHandle(SQL_HANDLE_STMT, Stmt);
        if (Dbc) {
            SQLDisconnect(Dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, Dbc);
        }
        if (Env) SQLFreeHandle(SQL_HANDLE_ENV, Env);
    }
};

SQLRETURN WaitForDriver(THandle& Statement, TLink& Link, std::function<SQLRETURN()> Call) {
    auto C = std::make_shared<TDriverCall>();
    if (C->Wake < 0) return Call(); // no descriptor left: a plain call
    std::thread([C, Call = std::move(Call)] {
        const SQLRETURN Rc = Call();
        const std::lock_guard Lock(C->M);
        C->Rc = Rc;
        C->Done = true;
        if (C->Abandoned) C->FreeAbandoned();
        ::eventfd_write(C->Wake, 1);
    }).detach();
    const SQLHANDLE Stmt = Statement.Get();
    const auto Ready = [&C] {
        const std::lock_guard Lock(C->M);
        return C->Done;
    };
    const TWaitEnd End = Waiter().Wait(C->Wake, Ready, [Stmt] { SQLCancel(Stmt); });
    const std::lock_guard Lock(C->M);
    if (End == TWaitEnd::Ready || C->Done) return C->Rc;
    C->Abandoned = true;
    C->Stmt = Statement.Release();
    if (Link.HandOver) Link.HandOver(C->Dbc, C->Env);
    Link.Lost = true;
    throw EDBEngineError({SServerNotAnswering}, 0);
}

// Connects that run on a thread of their own, abandoned ones included.
struct TConnectsRunning {
    std::mutex M;
    std::condition_variable Finished;
    int Count = 0;
};
// Never destroyed: an abandoned connect may finish while the program ends.
TConnectsRunning& ConnectsRunning() {
    static TConnectsRunning& R = *new TConnectsRunning;
    return R;
}

// SQLDriverConnect(W) run on a thread of its own while the window works on: a driver connects
// blocking (a server that accepted the connection and stopped answering holds it until the
// login timeout), and no driver can be told to stop a connect. Esc ends the wait; the thread
// finishes the connect alone, then disconnects and frees the handles it was given. The
// connection string, password and all, lies in locked memory that the thread keeps until it
// is done, then it is wiped. Made by New: the object itself lies in locked memory too.
// The driver is given LoginTimeout, but not every driver keeps it for a server that accepted
// and never answers (MariaDB's waits for the greeting forever): the wait ends a little later
// in any case. Wake is a timer armed for then, which the thread fires when it is done.
struct TConnectCall {
    static std::shared_ptr<TConnectCall> New() {
        return std::shared_ptr<TConnectCall>(
            new (LockedAllocate(sizeof(TConnectCall))) TConnectCall, [](TConnectCall* C) {
                C->~TConnectCall();
                LockedRelease(C, sizeof(TConnectCall));
            });
    }
    ~TConnectCall() {
        if (Wake >= 0) ::close(Wake);
    }
    TConnectCall(const TConnectCall&) = delete;
    TConnectCall& operator=(const TConnectCall&) = delete;

    // Connects H with the text, which is wiped then.
    SQLRETURN Connect(SQLHANDLE H) {
        const SQLRETURN R =
            UseNarrow ? SQLDriverConnect(H, nullptr, reinterpret_cast<SQLCHAR*>(Narrow.data()),
                                         SQLSMALLINT(Narrow.size()), nullptr, 0, nullptr,
                                         SQL_DRIVER_NOPROMPT)
                      : SQLDriverConnectW(H, nullptr, Wide.data(), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT);
        Wipe(Wide);
        Wipe(Narrow);
        return R;
    }

    // The wide text (terminated), or with UseNarrow the narrow one's UTF-8.
    std::vector<SQLWCHAR, TLockedAllocator<SQLWCHAR>> Wide;
    TSecret Narrow;
    bool UseNarrow = false;

    std::mutex M;
    bool Done = false, Abandoned = false;
    SQLRETURN Rc = SQL_ERROR;
    // The handles, once abandoned: the thread's to free.
    SQLHANDLE Dbc = SQL_NULL_HANDLE, Env = SQL_NULL_HANDLE;
    const int Wake = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);

    // Makes Wake readable at once (thread) or at the time given (waiting side).
    void Fire(std::chrono::nanoseconds After = std::chrono::nanoseconds(1)) const {
        itimerspec T{};
        T.it_value.tv_sec = time_t(After.count() / 1000000000);
        T.it_value.tv_nsec = long(After.count() % 1000000000);
        ::timerfd_settime(Wake, 0, &T, nullptr);
    }

private:
    TConnectCall() = default;
};

// The driver's own timeout first: its message says more.
constexpr std::chrono::seconds LoginTimeout{15};
constexpr std::chrono::seconds LoginTimeoutMargin{2};

// Connects Dbc with C's text and answers the driver's result; throws ECommandCancelled when
// the wait was cancelled, Dbc and Env then handed to the connect's thread.
SQLRETURN ConnectWithWindowWorking(const std::shared_ptr<TConnectCall>& C, THandle& Dbc,
                                   THandle& Env) {
    if (C->Wake < 0) return C->Connect(Dbc.Get()); // no descriptor left: a plain call
    const auto GiveUpAt = std::chrono::steady_clock::now() + LoginTimeout + LoginTimeoutMargin;
    C->Fire(LoginTimeout + LoginTimeoutMargin);
    {
        TConnectsRunning& R = ConnectsRunning();
        const std::lock_guard Lock(R.M);
        ++R.Count;
    }
    std::thread([C, H = Dbc.Get()] {
        const SQLRETURN Rc = C->Connect(H);
        {
            const std::lock_guard Lock(C->M);
            C->Rc = Rc;
            C->Done = true;
            if (C->Abandoned) {
                if (SQL_SUCCEEDED(Rc)) SQLDisconnect(C->Dbc);
                SQLFreeHandle(SQL_HANDLE_DBC, C->Dbc);
                SQLFreeHandle(SQL_HANDLE_ENV, C->Env);
            }
            C->Fire();
        }
        TConnectsRunning& R = ConnectsRunning();
        const std::lock_guard Lock(R.M);
        --R.Count;
        R.Finished.notify_all();
    }).detach();
    bool Stop = false;
    Waiter().Wait(
        C->Wake,
        [&] {
            const std::lock_guard Lock(C->M);
            return C->Done || Stop || std::chrono::steady_clock::now() >= GiveUpAt;
        },
        [&Stop] { Stop = true; });
    const std::lock_guard Lock(C->M);
    if (C->Done) return C->Rc;
    C->Abandoned = true;
    C->Dbc = Dbc.Release();
    C->Env = Env.Release();
    if (Stop) throw ECommandCancelled(SCommandCancelled);
    throw EDBEngineError({Format(SLoginNotAnswered, std::to_string(LoginTimeout.count()))}, 0);
}

// How a column's values are read and stored, from the driver's description of it.
//  Single: a single-precision float, kept as the double its shortest digits read as.
//  Stored: SQLite's values, which the driver types by the declared column type rather than by
//          what is stored (INTEGER "abc" would be NULL), so read as text and typed from it.
enum class TKind { Integer, Float, Single, Digits, Binary, Text, Stored };

bool IsDateType(SQLSMALLINT DataType) {
    return DataType == SQL_TYPE_DATE || DataType == SQL_DATE || DataType == SQL_TYPE_TIMESTAMP ||
           DataType == SQL_TIMESTAMP;
}

TKind KindOf(SQLSMALLINT DataType, bool Unsigned) {
    switch (DataType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: return TKind::Integer;
    case SQL_BIGINT: return Unsigned ? TKind::Digits : TKind::Integer;
    case SQL_REAL: return TKind::Single;
    case SQL_FLOAT:
    case SQL_DOUBLE: return TKind::Float;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return TKind::Digits;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return TKind::Binary;
    // Dates and times as the driver spells them: the ODBC structures have no infinity, no era
    // before year 1, no year past 9999, no zone and no zero date. Times: hours past 23.
    default: return TKind::Text;
    }
}

void AddNumber(TResultSet& Rows, double V) {
    if (std::isfinite(V))
        Rows.AddFloat(V);
    else // as the servers spell them
        Rows.AddText(std::isnan(V) ? "NaN" : V > 0 ? "Infinity" : "-Infinity");
}

// The double whose shortest digits are those of the single: 0.1f shows as 0.1, as the servers
// show it, not as the 0.10000000149011612 it widens to.
void AddSingle(TResultSet& Rows, float V) {
    if (!std::isfinite(V)) return AddNumber(Rows, V);
    char Buf[32];
    const char* End = std::to_chars(Buf, Buf + sizeof Buf, V).ptr;
    double D = V;
    std::from_chars(Buf, End, D);
    Rows.AddFloat(D);
}

// A value of SQLite's driver, which spells a blob as X'hex' and everything else as text;
// numbers are taken as numbers only in columns that convert numeric texts to numbers (declared
// numeric), where a text that reads as a number cannot have been stored.
void AddStored(TResultSet& Rows, std::string_view V, bool Numeric) {
    auto Hex = [](char C) {
        return C >= '0' && C <= '9' ? C - '0' : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
    };
    if (V.size() >= 3 && V.size() % 2 == 1 && V.substr(0, 2) == "X'" && V.back() == '\'' &&
        std::all_of(V.begin() + 2, V.end() - 1, [&](char C) { return Hex(C) >= 0; })) {
        std::string Blob((V.size() - 3) / 2, '\0');
        for (size_t I = 0; I < Blob.size(); ++I)
            Blob[I] = char(Hex(V[2 + 2 * I]) * 16 + Hex(V[3 + 2 * I]));
        return Rows.AddBlob(Blob);
    }
    if (Numeric && !V.empty()) {
        const char* B = V.data();
        const char* E = B + V.size();
        int64_t I = 0;
        if (auto [P, Ec] = std::from_chars(B, E, I); Ec == std::errc() && P == E)
            return Rows.AddInteger(I);
        double D = 0;
        if (V.find_first_of(".eE") != std::string_view::npos)
            if (auto [P, Ec] = std::from_chars(B, E, D); Ec == std::errc() && P == E)
                return Rows.AddFloat(D);
    }
    Rows.AddText(V);
}

// The thread's locale with C numbers while the driver converts values: the PostgreSQL driver
// writes a NUMERIC with the locale's decimal point. The character set stays the locale's.
class TCNumbers {
public:
    TCNumbers() {
        if (const locale_t Base = duplocale(uselocale(locale_t(nullptr))))
            if ((L = newlocale(LC_NUMERIC_MASK | LC_MONETARY_MASK, "C", Base)) == locale_t(nullptr))
                freelocale(Base);
        if (L != locale_t(nullptr)) Old = uselocale(L);
    }
    ~TCNumbers() {
        if (L == locale_t(nullptr)) return;
        uselocale(Old);
        freelocale(L);
    }
    TCNumbers(const TCNumbers&) = delete;
    TCNumbers& operator=(const TCNumbers&) = delete;

private:
    locale_t L = locale_t(nullptr);
    locale_t Old = locale_t(nullptr);
};

// Rows fetched per call when every column has a bounded size, and the bytes their buffers may
// take: declared widths can be large whatever the values hold.
constexpr SQLULEN BlockRows = 256;
constexpr size_t BlockBytes = 1 << 20;
// Longest declared text or binary column that is bound; longer ones are read in parts.
constexpr SQLULEN BoundLimit = 4000;

class TOdbcStatement : public IStatement {
    struct TColumn {
        std::string Name;
        SQLSMALLINT DataType = 0;
        SQLULEN Size = 0;
        bool Unsigned = false;
        // The same column for a result: sizes may be measured on the rows (the PostgreSQL
        // driver's UnknownSizes), names and types may not change.
        bool SameAs(const TColumn& O) const {
            return Name == O.Name && DataType == O.DataType && Unsigned == O.Unsigned;
        }
    };

public:
    TOdbcStatement(SQLHDBC Dbc, TLink& Link)
        : H(SQL_HANDLE_STMT, Dbc), Dbc(Dbc), Link(Link),
          Utf8Text(Link.Utf8Text && (!Link.Utf8LocaleOnly || Utf8Locale())) {}

    void Prepare(std::string_view Sql) {
        if (Link.Wide) {
            WideText = Wide(Sql);
            // The thread gets its own copy: a statement given up goes before its driver call.
            Check(WaitForDriver(H, Link, [S = Stmt(), Text = WideText]() mutable {
                return SQLPrepareW(S, Text.data(), SQLINTEGER(Text.size() - 1));
            }));
        } else {
            NarrowText = Sql;
            Check(WaitForDriver(H, Link, [S = Stmt(), Text = NarrowText]() mutable {
                return SQLPrepare(S, reinterpret_cast<SQLCHAR*>(Text.data()),
                                  SQLINTEGER(Text.size()));
            }));
        }
        if (!Link.ExecuteDirect) {
            TWide().swap(WideText);
            std::string().swap(NarrowText);
        }
        Check(SQLNumParams(Stmt(), &Params));
        UseColumns(DescribeColumns());
    }

    // How the columns are read, from their description.
    void UseColumns(std::vector<TColumn> Described) {
        Columns = std::move(Described);
        for (const TColumn& C : Columns) {
            Names.push_back(C.Name);
            TKind Kind = KindOf(C.DataType, C.Unsigned);
            // The PostgreSQL driver's money, an amount as the server writes it.
            if (C.DataType == SQL_FLOAT && TypeName(SQLUSMALLINT(Names.size())) == "money")
                Kind = TKind::Text;
            Kinds.push_back(Kind);
            const bool LongType = C.DataType == SQL_LONGVARCHAR || C.DataType == SQL_WLONGVARCHAR ||
                                  C.DataType == SQL_LONGVARBINARY;
            // A date's text may be longer than its structure's size ("294276-12-31 BC").
            Sizes.push_back(LongType || C.Size == 0  ? 0
                            : IsDateType(C.DataType) ? std::max<SQLULEN>(C.Size, 40)
                                                     : C.Size);
            Numeric.push_back(Kind == TKind::Integer || Kind == TKind::Float ||
                              Kind == TKind::Single || Kind == TKind::Digits ||
                              IsDateType(C.DataType));
        }
        if (AsStored) std::fill(Kinds.begin(), Kinds.end(), TKind::Stored);
    }

    void FirstResultOnly() { OnlyFirst = true; }
    // What the text does to the transaction; with AskServer, the server is asked whether one is
    // still open after any other statement inside one (MariaDB commits implicitly on DDL).
    void TracksTransaction(TTransactionControl C, bool AskServer) {
        Control = C;
        AskServerInTransaction = AskServer;
    }
    // SQLite's driver steps a RETURNING through and drops its rows: asked for them, the
    // statement is refused before it runs rather than run with its rows lost.
    void DropsReturnedRows() { DropsReturned = true; }

    // Values as stored rather than as declared (SQLite's driver).
    void ReadAsStored() {
        AsStored = true;
        std::fill(Kinds.begin(), Kinds.end(), TKind::Stored);
    }

    bool YieldsRows() const override { return !Names.empty(); }
    std::vector<std::string> FieldNames() const override { return Names; }
    // ODBC has only positional markers, named by the driver manager and drivers as "?".
    std::optional<std::string> UnboundParameter() const override {
        if (Params > 0) return "?";
        return std::nullopt;
    }

    // Servers that enforce declared lengths get their rows fetched in blocks into bound
    // buffers; anything else (SQLite keeps any length in any column) is read value by value.
    void UseBlocks(bool LengthsEnforced) {
        for (size_t I = 0; I < Kinds.size(); ++I) {
            const TKind K = Kinds[I];
            const bool Fixed = K == TKind::Integer || K == TKind::Float || K == TKind::Single;
            // An unconstrained NUMERIC is described with a precision its values may exceed.
            if (K == TKind::Digits || K == TKind::Stored) return;
            if (!Fixed && (!LengthsEnforced || Sizes[I] == 0 || Sizes[I] > BoundLimit)) return;
        }
        std::vector<TBound> Buffers(Kinds.size());
        size_t RowBytes = 0;
        for (size_t I = 0; I < Kinds.size(); ++I) {
            TBound& B = Buffers[I];
            switch (Kinds[I]) {
            case TKind::Integer: B = {SQL_C_SBIGINT, sizeof(SQLBIGINT), 0}; break;
            case TKind::Float: B = {SQL_C_DOUBLE, sizeof(SQLDOUBLE), 0}; break;
            case TKind::Single: B = {SQL_C_FLOAT, sizeof(SQLREAL), 0}; break;
            case TKind::Binary: B = {SQL_C_BINARY, Sizes[I], 0}; break;
            case TKind::Text:
                // Characters outside the BMP take two UTF-16 units, up to four UTF-8 bytes.
                B = Utf8Text ? TBound{SQL_C_CHAR, 4 * Sizes[I] + 1, 1}
                             : TBound{SQL_C_WCHAR, (2 * Sizes[I] + 1) * sizeof(SQLWCHAR),
                                      sizeof(SQLWCHAR)};
                break;
            case TKind::Digits:
            case TKind::Stored: break;
            }
            RowBytes += B.Width + sizeof(SQLLEN);
        }
        // A row wider than the budget is read value by value, as long as its values are.
        if (Kinds.empty() || RowBytes > BlockBytes) return;
        BlockSize = std::clamp<SQLULEN>(BlockBytes / RowBytes, 1, BlockRows);
        if (!SQL_SUCCEEDED(SQLSetStmtAttr(Stmt(), SQL_ATTR_ROW_ARRAY_SIZE,
                                          reinterpret_cast<SQLPOINTER>(BlockSize), 0))) {
            BlockSize = 1;
            return;
        }
        SQLSetStmtAttr(Stmt(), SQL_ATTR_ROWS_FETCHED_PTR, &Fetched, 0);
        Bound = std::move(Buffers);
        for (size_t I = 0; I < Kinds.size(); ++I) {
            TBound& B = Bound[I];
            B.Data.resize(B.Width * BlockSize);
            B.Ind.resize(BlockSize);
            Check(SQLBindCol(Stmt(), SQLUSMALLINT(I + 1), B.CType, B.Data.data(), SQLLEN(B.Width),
                             B.Ind.data()));
        }
    }

    void Execute(TResultSet* Rows) override { Run(Rows, nullptr, nullptr); }

    // The columns are asked again once the statement has run: SQLite's driver describes an
    // INSERT ... RETURNING, and MariaDB's a CALL or a RETURNING, as yielding nothing beforehand.
    std::unique_ptr<TResultSet> ExecuteAsked(const TStoreLimits& Limits) override {
        if (DropsReturned) throw EDBEngineError({SOdbcSQLiteReturning}, 0);
        std::unique_ptr<TResultSet> Result;
        Run(nullptr, &Limits, &Result);
        return Result;
    }

private:
    // Runs the statement once. With Asked, a statement described without columns that yields
    // rows after all puts them into a result made in Asked.
    void Run(TResultSet* Rows, const TStoreLimits* Limits, std::unique_ptr<TResultSet>* Asked) {
        using T = TTransactionControl;
        try {
            RunOnce(Rows, Limits, Asked);
        } catch (...) {
            // A failed COMMIT ends the transaction too (PostgreSQL rolls it back).
            if (!Link.Lost && (Control == T::Commit || Control == T::Rollback))
                Link.InTransaction = false;
            throw;
        }
        if (Control != T::None)
            Link.InTransaction = Control == T::Begin;
        else if (Link.InTransaction && AskServerInTransaction)
            Link.InTransaction = ServerInTransaction();
    }

    // Whether the server warned that the COMMIT, ROLLBACK or BEGIN did nothing (SQLSTATE class
    // 25: no transaction in progress, or one already is). Shown as a failure: the user would
    // otherwise go on believing in a transaction that is not there.
    bool TransactionWarned() const {
        SQLWCHAR State[6] = {};
        for (SQLSMALLINT Rec = 1; Rec < 16; ++Rec) {
            SQLINTEGER Native = 0;
            SQLSMALLINT Len = 0;
            if (!SQL_SUCCEEDED(
                    SQLGetDiagRecW(SQL_HANDLE_STMT, Stmt(), Rec, State, &Native, nullptr, 0, &Len)))
                return false;
            if (State[0] == '2' && State[1] == '5') return true;
        }
        return false;
    }

    // MariaDB's own word; a failed question leaves the transaction counted as open.
    bool ServerInTransaction() {
        THandle S(SQL_HANDLE_STMT, Dbc);
        static SQLCHAR Sql[] = "SELECT @@in_transaction"; // outlives a call given up
        SQLINTEGER Open = 1;
        SQLLEN Ind = 0;
        if (SQL_SUCCEEDED(
                WaitForDriver(S, Link, [H = S.Get()] { return SQLExecDirect(H, Sql, SQL_NTS); })) &&
            SQL_SUCCEEDED(SQLFetch(S.Get())) &&
            SQL_SUCCEEDED(SQLGetData(S.Get(), 1, SQL_C_SLONG, &Open, 0, &Ind)) &&
            Ind != SQL_NULL_DATA)
            return Open != 0;
        return true;
    }

    void RunOnce(TResultSet* Rows, const TStoreLimits* Limits, std::unique_ptr<TResultSet>* Asked) {
        const TCNumbers CNumbers;
        struct TCloseCursor {
            const THandle& S;
            // Not on a handle given up to a driver call that did not return.
            ~TCloseCursor() {
                if (S.Get()) SQLFreeStmt(S.Get(), SQL_CLOSE);
            }
        } Close{H};
        // The thread gets its own copy of the text: a statement given up goes before its call.
        const int How = !Link.ExecuteDirect ? 0 : Link.Wide ? 1 : 2;
        SQLRETURN Rc = WaitForDriver(
            H, Link,
            [S = Stmt(), How, Wide = How == 1 ? WideText : TWide(),
             Narrow = How == 2 ? NarrowText : std::string()]() mutable {
                return How == 0   ? SQLExecute(S)
                       : How == 1 ? SQLExecDirectW(S, Wide.data(), SQLINTEGER(Wide.size() - 1))
                                  : SQLExecDirect(S, reinterpret_cast<SQLCHAR*>(Narrow.data()),
                                                  SQLINTEGER(Narrow.size()));
            });
        if (Rc != SQL_NO_DATA) Check(Rc);
        if (Rc == SQL_SUCCESS_WITH_INFO && Control != TTransactionControl::None &&
            TransactionWarned())
            Raise(SQL_HANDLE_STMT, Stmt(), Rc, &Link);
        if (Asked && Names.empty()) {
            SQLSMALLINT Count = 0;
            Check(SQLNumResultCols(Stmt(), &Count));
            if (Count > 0) {
                UseColumns(DescribeColumns());
                *Asked = std::make_unique<TResultSet>(Names, *Limits);
                Rows = Asked->get();
            }
        }
        // SQLite's driver types an expression (count(*)) only once it has run: a numeric
        // expression's values are numbers, as in a numeric column.
        if (!Kinds.empty() && Kinds[0] == TKind::Stored) {
            const std::vector<TColumn> Run = DescribeColumns();
            for (size_t I = 0; I < Run.size() && I < Numeric.size(); ++I)
                if (!Numeric[I])
                    Numeric[I] = KindOf(Run[I].DataType, false) != TKind::Text &&
                                 KindOf(Run[I].DataType, false) != TKind::Binary;
        }
        // Run apart from its description, the text could meet a table changed in between; a
        // prepared statement would fail then, and so does this.
        if (Link.ExecuteDirect && !Asked &&
            !std::ranges::equal(DescribeColumns(), Columns,
                                [](const TColumn& A, const TColumn& B) { return A.SameAs(B); }))
            throw EDBEngineError({SColumnsChanged}, 0);
        // The row count a driver may report up front is not used: the rows are counted.
        for (bool First = true;; First = false) {
            SQLSMALLINT Columns = 0;
            if (!First) Check(SQLNumResultCols(Stmt(), &Columns));
            if (First ? !Names.empty() : Columns > 0)
                while ((Rc = SQLFetch(Stmt())) != SQL_NO_DATA) {
                    Check(Rc);
                    // The drivers hold the rows client-side by now: reading them needs no
                    // thread, but the window works on and a cancel stops it.
                    if (Waiter().Poll()) throw ECommandCancelled(SCommandCancelled);
                    if (!Rows || !First) continue;
                    if (Bound.empty())
                        ReadRow(*Rows);
                    else
                        for (SQLULEN R = 0; R < Fetched; ++R) AddBoundRow(*Rows, R);
                }
            // Further results (a procedure's) are dropped, but their failures reported.
            if (OnlyFirst) break;
            Rc = WaitForDriver(H, Link, [S = Stmt()] { return SQLMoreResults(S); });
            if (Rc == SQL_NO_DATA) break;
            Check(Rc);
        }
    }

    SQLHSTMT Stmt() const { return H.Get(); }

    void Check(SQLRETURN Rc) const {
        if (!SQL_SUCCEEDED(Rc)) Raise(SQL_HANDLE_STMT, Stmt(), Rc, &Link);
    }

    // The driver's name of a column's type ("money"), or empty.
    std::string TypeName(SQLUSMALLINT Column) {
        char Name[64] = {};
        SQLSMALLINT Len = 0;
        if (!SQL_SUCCEEDED(SQLColAttribute(Stmt(), Column, SQL_DESC_TYPE_NAME, Name, sizeof Name,
                                           &Len, nullptr)))
            return {};
        return std::string(Name, strnlen(Name, sizeof Name));
    }

    // The result's columns as the driver describes them now.
    std::vector<TColumn> DescribeColumns() {
        std::vector<TColumn> Result;
        SQLSMALLINT Count = 0;
        Check(SQLNumResultCols(Stmt(), &Count));
        for (SQLUSMALLINT I = 1; I <= Count; ++I) {
            std::vector<char> Name(512);
            SQLSMALLINT NameLen = 0, DataType = 0, Digits = 0, Nullable = 0;
            SQLULEN Size = 0;
            auto Describe = [&] {
                const SQLSMALLINT Units =
                    SQLSMALLINT(Name.size() / (Link.Wide ? sizeof(SQLWCHAR) : 1));
                Check(Link.Wide
                          ? SQLDescribeColW(Stmt(), I, reinterpret_cast<SQLWCHAR*>(Name.data()),
                                            Units, &NameLen, &DataType, &Size, &Digits, &Nullable)
                          : SQLDescribeCol(Stmt(), I, reinterpret_cast<SQLCHAR*>(Name.data()),
                                           Units, &NameLen, &DataType, &Size, &Digits, &Nullable));
            };
            Describe();
            if ((size_t(NameLen) + 1) * (Link.Wide ? sizeof(SQLWCHAR) : 1) > Name.size()) {
                Name.resize((size_t(NameLen) + 1) * sizeof(SQLWCHAR));
                Describe();
            }
            SQLLEN Unsigned = SQL_FALSE;
            if (DataType == SQL_BIGINT)
                Check(
                    SQLColAttributeW(Stmt(), I, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &Unsigned));
            TColumn C;
            const size_t Units = size_t(std::max<SQLSMALLINT>(NameLen, 0));
            if (Link.Wide)
                AppendUtf8FromUtf16(C.Name, reinterpret_cast<const SQLWCHAR*>(Name.data()), Units);
            else
                C.Name.assign(Name.data(), std::min(Units, Name.size()));
            C.DataType = DataType;
            C.Size = Size;
            C.Unsigned = Unsigned == SQL_TRUE;
            Result.push_back(std::move(C));
        }
        return Result;
    }

    // Appends row R of the fetched block to Rows. A value longer than its buffer (a described
    // size is a hint: the PostgreSQL driver gives an unbounded varchar 255) is read again, whole.
    void AddBoundRow(TResultSet& Rows, SQLULEN R) {
        Rows.BeginRow();
        bool Positioned = false;
        for (size_t I = 0; I < Bound.size(); ++I) {
            const TBound& B = Bound[I];
            const SQLLEN Ind = B.Ind[R];
            const char* P = B.Data.data() + R * B.Width;
            if (Ind == SQL_NULL_DATA) {
                Rows.AddNull();
                continue;
            }
            if (Ind == SQL_NO_TOTAL || (B.Terminator && size_t(Ind) + B.Terminator > B.Width) ||
                (!B.Terminator && size_t(Ind) > B.Width)) {
                if (!Link.BlockGetData)
                    throw EDBEngineError({Format(SOdbcValueTooLong, Names[I])}, 0);
                if (!Positioned)
                    Check(
                        SQLSetPos(Stmt(), SQLSETPOSIROW(R + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE));
                Positioned = true;
                AddLong(Rows, SQLUSMALLINT(I + 1));
                continue;
            }
            switch (Kinds[I]) {
            case TKind::Integer: Rows.AddInteger(*reinterpret_cast<const SQLBIGINT*>(P)); break;
            case TKind::Float: AddNumber(Rows, *reinterpret_cast<const SQLDOUBLE*>(P)); break;
            case TKind::Single: AddSingle(Rows, *reinterpret_cast<const SQLREAL*>(P)); break;
            case TKind::Binary: Rows.AddBlob({P, size_t(Ind)}); break;
            case TKind::Digits:
            case TKind::Stored: Rows.AddText({P, size_t(Ind)}); break;
            case TKind::Text:
                if (Utf8Text) {
                    Rows.AddText({P, size_t(Ind)});
                    break;
                }
                Text.clear();
                AppendUtf8FromUtf16(Text, reinterpret_cast<const SQLWCHAR*>(P),
                                    size_t(Ind) / sizeof(SQLWCHAR));
                Rows.AddText(Text);
                break;
            }
        }
        Rows.EndRow();
    }

    // Appends the fetched row's values to Rows.
    void ReadRow(TResultSet& Rows) {
        Rows.BeginRow();
        for (SQLUSMALLINT I = 1; I <= Kinds.size(); ++I) {
            SQLLEN Ind = 0;
            switch (Kinds[I - 1]) {
            case TKind::Integer: {
                SQLBIGINT V = 0;
                Check(SQLGetData(Stmt(), I, SQL_C_SBIGINT, &V, 0, &Ind));
                if (Ind == SQL_NULL_DATA)
                    Rows.AddNull();
                else
                    Rows.AddInteger(V);
                break;
            }
            case TKind::Float: {
                SQLDOUBLE V = 0;
                Check(SQLGetData(Stmt(), I, SQL_C_DOUBLE, &V, 0, &Ind));
                if (Ind == SQL_NULL_DATA)
                    Rows.AddNull();
                else
                    AddNumber(Rows, V);
                break;
            }
            case TKind::Single: {
                SQLREAL V = 0;
                Check(SQLGetData(Stmt(), I, SQL_C_FLOAT, &V, 0, &Ind));
                if (Ind == SQL_NULL_DATA)
                    Rows.AddNull();
                else
                    AddSingle(Rows, V);
                break;
            }
            default: AddLong(Rows, I);
            }
        }
        Rows.EndRow();
    }

    // Appends the value of a column read in parts: digits, bytes or text.
    void AddLong(TResultSet& Rows, SQLUSMALLINT I) {
        const TKind K = Kinds[I - 1];
        if (K == TKind::Binary) {
            if (ReadLong(I, SQL_C_BINARY, 0))
                Rows.AddBlob({Buffer.data(), Have});
            else
                Rows.AddNull();
            return;
        }
        if (K == TKind::Digits || Utf8Text) {
            if (!ReadLong(I, SQL_C_CHAR, 1))
                Rows.AddNull();
            else if (K == TKind::Stored)
                AddStored(Rows, {Buffer.data(), Have}, Numeric[I - 1]);
            else
                Rows.AddText({Buffer.data(), Have});
            return;
        }
        if (!ReadLong(I, SQL_C_WCHAR, sizeof(SQLWCHAR))) {
            Rows.AddNull();
            return;
        }
        Text.clear();
        AppendUtf8FromUtf16(Text, reinterpret_cast<const SQLWCHAR*>(Buffer.data()),
                            Have / sizeof(SQLWCHAR));
        if (K == TKind::Stored)
            AddStored(Rows, Text, Numeric[I - 1]);
        else
            Rows.AddText(Text);
    }

    // Reads a column's whole value into Buffer[0, Have), in as many parts as the driver needs;
    // false for NULL. Terminator is the size of the terminator the driver adds to each part.
    bool ReadLong(SQLUSMALLINT Column, SQLSMALLINT CType, size_t Terminator) {
        Have = 0;
        for (;;) {
            if (Buffer.size() - Have < 4096) Buffer.resize(Buffer.size() * 2);
            SQLLEN Ind = 0;
            const size_t Room = Buffer.size() - Have;
            const SQLRETURN Rc =
                SQLGetData(Stmt(), Column, CType, Buffer.data() + Have, SQLLEN(Room), &Ind);
            if (Rc == SQL_NO_DATA) return true;
            Check(Rc);
            if (Ind == SQL_NULL_DATA) return false;
            const size_t Part = Terminator ? (Room - Terminator) / Terminator * Terminator : Room;
            if (Rc == SQL_SUCCESS_WITH_INFO && (Ind == SQL_NO_TOTAL || size_t(Ind) > Part)) {
                Have += Part;
                if (Ind != SQL_NO_TOTAL && Have + size_t(Ind) - Part + 4096 > Buffer.size())
                    Buffer.resize(Have + size_t(Ind) - Part + 4096);
                continue;
            }
            Have += size_t(Ind);
            return true;
        }
    }

    THandle H;
    SQLHDBC Dbc;
    TLink& Link;
    const bool Utf8Text;
    TWide WideText; // the statement's text, kept for a direct execution
    std::string NarrowText;
    std::vector<TColumn> Columns;
    std::vector<std::string> Names;
    SQLSMALLINT Params = 0;
    std::vector<TKind> Kinds;
    std::vector<SQLULEN> Sizes; // declared size, 0 for long or unknown
    std::vector<bool> Numeric;  // declared with a numeric or date type
    bool AsStored = false;
    bool OnlyFirst = false;
    TTransactionControl Control = TTransactionControl::None;
    bool AskServerInTransaction = false;
    bool DropsReturned = false;
    struct TBound {
        SQLSMALLINT CType;
        size_t Width;      // bytes per row
        size_t Terminator; // bytes of the terminator the driver adds
        std::vector<char> Data = {};
        std::vector<SQLLEN> Ind = {};
    };
    std::vector<TBound> Bound; // empty: read value by value
    SQLULEN BlockSize = 1;     // rows per fetch
    SQLULEN Fetched = 0;
    std::vector<char> Buffer = std::vector<char>(64 * 1024);
    size_t Have = 0;
    std::string Text;
};

TSqlDialect DialectOf(std::string Dbms) {
    Dbms = AsciiUpper(Dbms);
    if (Dbms.find("POSTGRES") != std::string::npos) return TSqlDialect::PostgreSQL;
    if (Dbms.find("MYSQL") != std::string::npos || Dbms.find("MARIADB") != std::string::npos)
        return TSqlDialect::MySQL;
    if (Dbms.find("SQLITE") != std::string::npos) return TSqlDialect::SQLite;
    return TSqlDialect::Unknown;
}

class TOdbcConnection : public IConnection {
public:
    TOdbcConnection() : Env(SQL_HANDLE_ENV, SQL_NULL_HANDLE) {
        SQLSetEnvAttr(Env.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                      0);
        Dbc = std::make_unique<THandle>(SQL_HANDLE_DBC, Env.Get());
        Link.HandOver = [this](SQLHANDLE& D, SQLHANDLE& E) {
            D = Connected ? Dbc->Release() : SQL_NULL_HANDLE;
            E = D ? Env.Release() : SQL_NULL_HANDLE;
            Connected = false;
        };
    }
    ~TOdbcConnection() override {
        if (!Dbc->Get()) return; // handed over to a driver call that did not return
        if (Connected) SQLDisconnect(Dbc->Get());
    }
    TOdbcConnection(const TOdbcConnection&) = delete;
    TOdbcConnection& operator=(const TOdbcConnection&) = delete;

    // Connects with the window working (TConnectCall); Esc abandons the connect, the handles
    // going with it.
    void Connect(const std::shared_ptr<TConnectCall>& Call) {
        // The PostgreSQL driver settles the locale's character set when it connects.
        const bool Utf8AtConnect = Utf8Locale();
        // A server that accepts and never answers must not hold the console forever.
        SQLSetConnectAttrW(Dbc->Get(), SQL_ATTR_LOGIN_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(SQLULEN(LoginTimeout.count())), 0);
        const SQLRETURN Rc = ConnectWithWindowWorking(Call, *Dbc, Env);
        if (!SQL_SUCCEEDED(Rc)) Raise(SQL_HANDLE_DBC, Dbc->Get(), Rc, nullptr, true);
        Connected = true;
        char Driver[256] = {};
        SQLSMALLINT DriverLen = 0;
        if (!SQL_SUCCEEDED(
                SQLGetInfo(Dbc->Get(), SQL_DRIVER_NAME, Driver, sizeof Driver, &DriverLen)))
            *Driver = 0;
        Link.Wide = TakesUtf16(Driver);
        char Server[256] = {};
        SQLSMALLINT ServerLen = 0;
        if (SQL_SUCCEEDED(
                SQLGetInfo(Dbc->Get(), SQL_SERVER_NAME, Server, sizeof Server, &ServerLen)))
            Served.assign(Server, strnlen(Server, sizeof Server));
        TWide Name(128);
        SQLSMALLINT Len = 0;
        if (SQL_SUCCEEDED(SQLGetInfoW(Dbc->Get(), SQL_DBMS_NAME, Name.data(),
                                      SQLSMALLINT(Name.size() * sizeof(SQLWCHAR)), &Len))) {
            std::string Dbms;
            AppendUtf8FromUtf16(Dbms, Name.data(),
                                std::min(size_t(Len) / sizeof(SQLWCHAR), Name.size()));
            Dialect = DialectOf(Dbms);
        }
        const std::string_view DriverFile = Driver;
        SQLUINTEGER Extensions = 0;
        Link.BlockGetData = SQL_SUCCEEDED(SQLGetInfo(Dbc->Get(), SQL_GETDATA_EXTENSIONS,
                                                     &Extensions, sizeof Extensions, nullptr)) &&
                            (Extensions & SQL_GD_BLOCK) && (Extensions & SQL_GD_BOUND);
        Link.ExecuteDirect = Dialect == TSqlDialect::PostgreSQL &&
                             (DriverFile == "psqlodbcw.so" || DriverFile == "psqlodbca.so");
        if (!Link.Wide) {
            Link.Utf8Text = true;
        } else if (Dialect == TSqlDialect::PostgreSQL && DriverFile == "psqlodbcw.so") {
            // It hands text through unchanged when the locale's character set was UTF-8 at
            // connect (it always talks UTF-8 to the server); otherwise it converts to it.
            Link.Utf8Text = Utf8AtConnect;
            Link.Utf8LocaleOnly = true;
        } else if (Dialect == TSqlDialect::MySQL && DriverFile == "libmaodbc.so") {
            // Narrow text comes in the connection's character set, named by its collation;
            // that is a local lookup, not a round trip.
            char Collation[128] = {};
            SQLSMALLINT Len = 0;
            Link.Utf8Text = SQL_SUCCEEDED(SQLGetInfo(Dbc->Get(), SQL_COLLATION_SEQ, Collation,
                                                     sizeof Collation, &Len)) &&
                            std::strncmp(Collation, "utf8", 4) == 0;
        }
    }

    std::unique_ptr<IStatement> Prepare(std::string_view Sql) override {
        // The drivers take the text up to its first zero character.
        if (Sql.find('\0') != std::string_view::npos) throw EDBEngineError({SZeroCharInSQL}, 0);
        const TStatementEnd End = FirstStatement(Sql, Dialect);
        if (End.MoreFollows) throw EDBEngineError({SMoreThanOneStatement}, 0);
        // Without its final ";": not every server takes one in a prepared statement.
        const std::string_view Text = Sql.substr(0, End.Length);
        if (Text.find_first_not_of(" \t\r\n\f") == std::string_view::npos)
            throw EDBEngineError({SNoStatementInSQL}, 0);
        auto Stmt = std::make_unique<TOdbcStatement>(Dbc->Get(), Link);
        Stmt->Prepare(Text);
        // MariaDB's driver splits a compound body at its ";" and crashes when asked for the
        // results of the parts; the server runs the body as one statement.
        if (End.Compound && Dialect == TSqlDialect::MySQL) Stmt->FirstResultOnly();
        if (End.Returning && Dialect == TSqlDialect::SQLite) Stmt->DropsReturnedRows();
        if (Dialect == TSqlDialect::SQLite) Stmt->ReadAsStored();
        Stmt->TracksTransaction(TransactionControlOf(Text), Dialect == TSqlDialect::MySQL);
        Stmt->UseBlocks(Dialect == TSqlDialect::PostgreSQL || Dialect == TSqlDialect::MySQL);
        return Stmt;
    }

    bool InTransaction() const override { return Link.InTransaction; }
    std::string ServedHost() const override { return Served; }

    // Asks the driver only after a failure: some drivers answer by pinging the server, and a
    // link silently replaced before a command would lose the session (a transaction, temporary
    // tables) without a word.
    bool Alive() const override {
        if (Link.Lost) return false;
        if (!Link.Failed) return true;
        Link.Failed = false;
        SQLUINTEGER Dead = SQL_CD_FALSE;
        if (SQL_SUCCEEDED(
                SQLGetConnectAttrW(Dbc->Get(), SQL_ATTR_CONNECTION_DEAD, &Dead, 0, nullptr)) &&
            Dead == SQL_CD_TRUE)
            Link.Lost = true;
        return !Link.Lost;
    }

private:
    // Whether the driver has the wide-character calls, as the driver manager decides it: the
    // loaded library whose file the driver names. Where none matches, whether "€" survives
    // the driver's SQL translation (a narrow driver gets U+20AC cut to one byte).
    bool TakesUtf16(const char* DriverName) {
        if (*DriverName)
            if (const int Found = DriverHasWideCalls(DriverName); Found >= 0) return Found;
        SQLWCHAR In[] = {'\'', 0x20AC, '\'', 0};
        SQLWCHAR Out[16] = {};
        SQLINTEGER Got = 0;
        if (!SQL_SUCCEEDED(SQLNativeSqlW(Dbc->Get(), In, 3, Out, 16, &Got))) return true;
        const SQLINTEGER N = std::clamp<SQLINTEGER>(Got, 0, 15);
        return std::find(Out, Out + N, SQLWCHAR(0x20AC)) != Out + N;
    }

    // 1 or 0 for the loaded library whose file name ends in DriverName, -1 when none does.
    static int DriverHasWideCalls(const std::string& DriverName) {
        struct TSearch {
            std::string Name;
            int Found = -1;
        } Search{DriverName};
        dl_iterate_phdr(
            [](dl_phdr_info* Info, size_t, void* Data) {
                auto& S = *static_cast<TSearch*>(Data);
                const std::string_view Path = Info->dlpi_name ? Info->dlpi_name : "";
                const size_t Slash = Path.rfind('/');
                const std::string_view File = Path.substr(Slash == Path.npos ? 0 : Slash + 1);
                if (File.size() < S.Name.size() ||
                    File.substr(File.size() - S.Name.size()) != S.Name)
                    return 0;
                void* Lib = dlopen(Info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
                if (!Lib) return 0;
                S.Found = dlsym(Lib, "SQLDriverConnectW") ? 1 : 0;
                dlclose(Lib);
                return 1;
            },
            &Search);
        return Search.Found;
    }

    THandle Env;
    std::unique_ptr<THandle> Dbc;
    bool Connected = false;
    mutable TLink Link;
    TSqlDialect Dialect = TSqlDialect::Unknown;
    std::string Served; // SQL_SERVER_NAME, read at connect
};

} // namespace

namespace {

bool IsAscii(std::string_view S) {
    return std::none_of(S.begin(), S.end(),
                        [](char C) { return static_cast<unsigned char>(C) >= 0x80; });
}

std::string ProfileString(const std::string& Section, const char* Key, const char* File) {
    char Buf[1024] = {};
    if (SQLGetPrivateProfileString(Section.c_str(), Key, "", Buf, sizeof Buf, File) <= 0) return {};
    return std::string(Buf, strnlen(Buf, sizeof Buf));
}

// The driver's library as the driver manager finds it: DRIVER (a name in odbcinst.ini or a
// file), else the DSN's entry in odbc.ini; empty when that cannot be told.
std::string DriverOf(const std::string& AliasPart) {
    std::string Driver, Dsn;
    for (const auto& [Key, Value] : ParseConnectionString(AliasPart)) {
        if (IsConnectionKey(Key, {"DRIVER"}) && Driver.empty()) Driver = Value;
        if (IsConnectionKey(Key, {"DSN"}) && Dsn.empty()) Dsn = Value;
    }
    if (!Driver.empty() && !Dsn.empty()) return {}; // which one wins is the driver manager's
    if (Driver.empty() && !Dsn.empty()) {
        SQLSetConfigMode(ODBC_BOTH_DSN);
        Driver = ProfileString(Dsn, "Driver", "ODBC.INI");
    }
    if (Driver.empty() || Driver.find('/') != std::string::npos) return Driver;
    std::string File = ProfileString(Driver, "Driver64", "ODBCINST.INI");
    if (File.empty()) File = ProfileString(Driver, "Driver", "ODBCINST.INI");
    return File;
}

enum class TDriverCalls { Wide, Narrow, Unknown };

// The driver's library loaded for a look at its calls; the driver manager loads the same one.
struct TDriverLibrary {
    explicit TDriverLibrary(const std::string& File) {
        if (File.empty()) return;
        if (File.find('/') == std::string::npos) {
            // A bare file name lives in the driver manager's own "odbc" folder.
            Dl_info Info{};
            if (dladdr(reinterpret_cast<void*>(&SQLDriverConnectW), &Info) && Info.dli_fname) {
                std::string Dir = Info.dli_fname;
                Dir.erase(Dir.rfind('/') + 1);
                Handle = dlopen((Dir + "odbc/" + File).c_str(), RTLD_LAZY | RTLD_LOCAL);
            }
        }
        if (!Handle) Handle = dlopen(File.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (Handle)
            Calls = dlsym(Handle, "SQLDriverConnectW") ? TDriverCalls::Wide : TDriverCalls::Narrow;
    }
    ~TDriverLibrary() {
        if (Handle) dlclose(Handle);
    }
    TDriverLibrary(const TDriverLibrary&) = delete;
    TDriverLibrary& operator=(const TDriverLibrary&) = delete;

    void* Handle = nullptr;
    TDriverCalls Calls = TDriverCalls::Unknown;
};

} // namespace

std::unique_ptr<IConnection> ConnectOdbc(const TAliasConfig& Alias, const TLogin* Login) {
    TDriverLibrary Library(DriverOf(OdbcAliasPart(Alias)));
    std::string Text = OdbcConnectionString(Alias, Login);
    const bool Ascii = !Login || (IsAscii(Login->UserName) && IsAscii(Login->Password));
    try {
        // The login reaches the driver as typed or not at all: the driver manager reads a wide
        // string cut to low bytes (where "\u013B" is ";"), and hands a narrow driver the text
        // cut the same way.
        if (!Ascii && Library.Calls == TDriverCalls::Unknown)
            throw EDatabaseError(SOdbcLoginNotAscii);
        if (!Ascii && Library.Calls == TDriverCalls::Wide)
            for (const std::string_view Part :
                 {std::string_view(Login->UserName), std::string_view(Login->Password)}) {
                TWide L = Wide(Part);
                const bool Unsafe = std::any_of(
                    L.begin(), L.end(), [](SQLWCHAR C) { return C >= 0x100 && (C & 0xFF) == '}'; });
                Wipe(L);
                if (Unsafe) throw EDatabaseError(SOdbcLoginUnsafeChar);
            }
        // Each buffer is reserved whole, so no copy of the password is left in freed memory.
        const std::shared_ptr<TConnectCall> Call = TConnectCall::New();
        Call->UseNarrow = Library.Calls == TDriverCalls::Narrow;
        if (Call->UseNarrow) {
            Call->Narrow.assign(Text.data(), Text.size());
        } else {
            Call->Wide.reserve(Text.size() + 1);
            AppendUtf16(Call->Wide, Text);
            Call->Wide.push_back(0);
        }
        Wipe(Text);
        auto Connection = std::make_unique<TOdbcConnection>();
        Connection->Connect(Call);
        return Connection;
    } catch (...) {
        Wipe(Text);
        throw;
    }
}

bool OdbcConnectsFinished(std::chrono::milliseconds Within) {
    TConnectsRunning& R = ConnectsRunning();
    std::unique_lock Lock(R.M);
    return R.Finished.wait_for(Lock, Within, [&R] { return R.Count == 0; });
}
