#include "Database.h"

#include "DBErrors.h"
#include "PlatformTexts.h"
#include "TransactionControl.h"
#include "odbc/OdbcEngine.h"
#include "postgres/PostgresEngine.h"
#include "sqlite/SQLiteEngine.h"

#include <new>

#include <string.h>

namespace {

// Overwrites a secret before its memory is released.
void Wipe(std::string& Secret) {
    // Must run before clear, which sets the size to 0; unlike memset, explicit_bzero is not
    // optimised away.
    if (!Secret.empty()) explicit_bzero(Secret.data(), Secret.size());
    Secret.clear();
}

// Wipes a secret when it goes out of scope.
struct TWiped {
    std::string& Secret;
    ~TWiped() { Wipe(Secret); }
};

} // namespace

std::unique_ptr<IConnection> ConnectAlias(const TAliasConfig& Alias, const TLogin* Login) {
    if (Alias.Driver == "SQLITE") return ConnectSQLite(Alias.Param("DATABASE"), Alias.Embedded);
    if (Alias.Driver == "POSTGRES")
        return ConnectPostgres(Alias.Name, Alias.Param("CONNECTION"), Login);
    if (Alias.Driver == "ODBC") return ConnectOdbc(Alias, Login);
    throw EDatabaseError(Format(SAliasProblem, {Alias.Name, Format(SUnknownDriver, Alias.Driver)}));
}

// Prompt and Connector are kept as references, so they must outlive this object; a LoginPrompt set
// later in the session also reaches databases already created.
TDatabase::TDatabase(std::string Name, const TLoginPrompt& Prompt, const TConnector& Connector)
    : FName(std::move(Name)), FPrompt(Prompt), FConnector(Connector) {}

void TDatabase::DropLostLink() {
    if (!FConnection || FConnection->Alive()) return;
    // The shown result that found the link lost said so, but not that a transaction went too.
    FConnection.reset();
    if (FInTransaction) FLost = TLost::Told;
    FInTransaction = false;
}

void TDatabase::Admit(std::string_view Sql) {
    DropLostLink();
    if (FLost == TLost::None || Sql.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
    switch (TransactionControlOf(Sql)) {
    case TTransactionControl::Begin: FLost = TLost::None; return;
    case TTransactionControl::Commit:
        FLost = TLost::None;
        throw EDatabaseError(SLostNothingToCommit);
    case TTransactionControl::Rollback:
        FLost = TLost::None;
        throw EDatabaseError(SLostNothingToRollBack);
    case TTransactionControl::None:
        if (FLost == TLost::Refused) return;
        FLost = TLost::Refused;
        throw EDatabaseError(SLostTransactionRefused);
    }
}

// A line that another follows ends its sentence as the error box ends the last one.
static void EndSentence(std::string& Line) {
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r' || Line.back() == ' '))
        Line.pop_back();
    if (!Line.empty() && static_cast<unsigned char>(Line.back()) > '.') Line += '.';
}

void TDatabase::LinkLost(std::string_view Sql, bool WasOpen) {
    FConnection.reset();
    FInTransaction = false;
    const TTransactionControl Control = TransactionControlOf(Sql);
    if (!WasOpen || Control == TTransactionControl::Begin) throw;
    const char* Said = SLinkLostInTransaction;
    // The server may have committed before the link went: only the user can find out.
    if (Control == TTransactionControl::Commit) Said = SLinkLostInCommit;
    FLost = Control == TTransactionControl::None ? TLost::Told : TLost::None;
    try {
        throw;
    } catch (const EDBEngineError& E) {
        std::vector<std::string> Texts = E.Texts();
        if (Texts.empty()) Texts.push_back(E.what());
        EndSentence(Texts.back());
        Texts.emplace_back(Said);
        throw EDBEngineError(std::move(Texts), E.Code(), E.State());
    } catch (const std::exception& E) {
        std::string Message = E.what();
        EndSentence(Message);
        throw EDatabaseError(Message + "\n" + Said);
    }
}

bool TDatabase::NodeNotServing(std::exception_ptr Failure, const IConnection& C) {
    try {
        std::rethrow_exception(Failure);
    } catch (const EDBEngineError& E) {
        // A host that did not answer even the cancel (a stopped server) would hold the next
        // connect until its timeout, and every one after it.
        if (!E.Texts().empty() && E.Texts().front() == SServerNotAnswering) return true;
        const std::string& State = E.State();
        // cannot_connect_now: starting up, shutting down, in recovery.
        if (State == "57P03") return true;
        // read_only_sql_transaction: a standby's refusal, unless the user's own transaction
        // is the read-only one.
        if (State == "25006") return C.ReadOnlyServer();
        // A Galera node outside the primary component still accepts connections.
        if (State == "08S01")
            for (const std::string& T : E.Texts())
                if (T.find("WSREP has not yet prepared node") != std::string::npos) return true;
    } catch (...) {
    }
    return false;
}

void TDatabase::Cancelled(std::string_view Sql, bool WasOpen) {
    std::string Message = SCommandCancelled;
    if (WasOpen && !FInTransaction && TransactionControlOf(Sql) == TTransactionControl::None) {
        EndSentence(Message);
        Message += std::string("\n") + SCancelRolledBack;
    }
    throw ECommandCancelled(Message);
}

IConnection& TDatabase::Connection() {
    DropLostLink();
    if (FConnection) return *FConnection;
    TAliasConfig Alias = LoadAlias(FName);
    RotateHosts(Alias, FHostShift);
    if (!Alias.UserName) {
        FConnection = FConnector(Alias, nullptr);
        FServed = ServedHostIndex(Alias, FConnection->ServedHost());
        return *FConnection;
    }
    if (!FLogin) {
        // The object too lies in locked memory: a short password sits inside its string.
        std::unique_ptr<TLogin, TLoginRelease> Login(new (LockedAllocate(sizeof(TLogin))) TLogin);
        Login->UserName = *Alias.UserName;
        std::string Password;
        const TWiped WipePassword{Password};
        if (!FPrompt || !FPrompt(FName, Login->UserName, Password))
            throw EDatabaseError(Format(SCannotConnect, FName));
        Login->Password.assign(Password);
        FLogin = std::move(Login);
    }
    try {
        FConnection = FConnector(Alias, FLogin.get());
    } catch (const ELoginRefused&) {
        FLogin.reset();
        throw;
    }
    FServed = ServedHostIndex(Alias, FConnection->ServedHost());
    return *FConnection;
}

void TDatabase::TLoginRelease::operator()(TLogin* L) const noexcept {
    L->~TLogin();
    LockedRelease(L, sizeof(TLogin));
}

TSession::TSession() : Connector(ConnectAlias) {}

TSession& TSession::Default() {
    static TSession Session;
    return Session;
}

TDatabase& TSession::Database(const std::string& Name) {
    auto& Slot = FDatabases[Name];
    if (!Slot) Slot = std::make_unique<TDatabase>(Name, LoginPrompt, Connector);
    return *Slot;
}
