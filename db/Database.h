#pragma once

#include "Alias.h"
#include "Engine.h"
#include "Waiter.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// Asks for a login: shows DatabaseName, UserName prefilled, and returns false when the user
// cancels. On true, UserName and Password hold what was entered; the caller wipes Password.
using TLoginPrompt = std::function<bool(const std::string& DatabaseName, std::string& UserName,
                                        std::string& Password)>;

// Connects to an alias's engine; the default reads the alias and picks the engine by driver.
using TConnector = std::function<std::unique_ptr<IConnection>(const TAliasConfig&, const TLogin*)>;
std::unique_ptr<IConnection> ConnectAlias(const TAliasConfig& Alias, const TLogin* Login);

// One named database of a session. The connection is opened by the first command that needs
// it and kept for the run; a failed attempt leaves no connection behind, and a connection the
// engine reports lost is dropped, so the next command connects again.
//
// The login is asked once: it is kept, in locked memory left out of core dumps, for every
// later connect of the run, so an outage costs no second prompt. It is wiped, and asked for
// again, only when the server refuses it (ELoginRefused), or on Disconnect and destruction.
class TDatabase {
public:
    TDatabase(std::string Name, const TLoginPrompt& Prompt, const TConnector& Connector);
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    const std::string& Name() const { return FName; }
    bool Connected() const { return FConnection != nullptr; }

    // The open connection, connecting first when needed. Throws EDatabaseError for a broken
    // alias or a cancelled login, EDBEngineError when the engine refuses.
    IConnection& Connection();

    // Refuses, before anything connects, a command that would run where the user believes a
    // transaction stands that was lost with the link: once any statement but BEGIN / START
    // TRANSACTION, and COMMIT or ROLLBACK for good, each with its own message (EDatabaseError).
    // Sql is the text the engine would get.
    void Admit(std::string_view Sql);

    // Runs Fn(Connection()) for the statement Sql and drops the connection when Fn failed
    // because the link is lost (an engine that does not answer a cancel is given up so). When
    // a transaction was open then, the failure's message says that it is lost and nothing of
    // it committed (whether a COMMIT that lost the link committed cannot be told, and the
    // message says that instead), and Admit refuses what follows. Any other failure of a
    // cancelled command is reported as cancelled (ECommandCancelled).
    //
    // A failure saying the server cannot serve the command (a standby refusing a write, a
    // cluster node outside the primary component) gives the connection up like a lost link,
    // and the next connect tries the alias's other hosts first.
    template <class F> void Run(std::string_view Sql, F&& Fn) {
        IConnection& C = Connection();
        const bool WasOpen = C.InTransaction();
        try {
            Fn(C);
        } catch (...) {
            if (FConnection && NodeNotServing(std::current_exception(), *FConnection)) {
                // Past the host that answered: hosts before it in the list were down.
                FHostShift += FServed > 0 ? unsigned(FServed) + 1 : 1;
                LinkLost(Sql, WasOpen);
            }
            if (FConnection && !FConnection->Alive()) LinkLost(Sql, WasOpen);
            // A failed COMMIT ends a transaction too; a failed statement inside one does not.
            FInTransaction = FConnection && FConnection->InTransaction();
            if (Waiter().Cancelled()) Cancelled(Sql, WasOpen);
            throw;
        }
        FInTransaction = FConnection && FConnection->InTransaction();
    }

    // Drops the connection (a transaction open on it is the server's to roll back) and wipes
    // the kept login.
    void Disconnect() {
        FConnection.reset();
        FLogin.reset();
        FLost = TLost::None;
        FInTransaction = false;
    }

private:
    struct TLoginRelease {
        void operator()(TLogin* L) const noexcept;
    };

    std::string FName;
    const TLoginPrompt& FPrompt;
    const TConnector& FConnector;
    std::unique_ptr<IConnection> FConnection;
    std::unique_ptr<TLogin, TLoginRelease> FLogin;

    // Drops a connection found lost meanwhile (by a shown result); a transaction then open is
    // lost too.
    void DropLostLink();
    // Called inside a handler: rethrows the failure, with the lost transaction said in it.
    [[noreturn]] void LinkLost(std::string_view Sql, bool WasOpen);
    // Called inside a handler of a cancelled command's failure: says whether the engine
    // rolled a transaction back with the statement (SQLite does, for a write inside one).
    [[noreturn]] void Cancelled(std::string_view Sql, bool WasOpen);

    enum class TLost {
        None,
        Told,   // the user was told; the next statement inside it is refused
        Refused // refused once; statements run in autocommit, COMMIT and ROLLBACK still told
    };
    TLost FLost = TLost::None;
    bool FInTransaction = false; // as of the last statement that completed
    // How far the alias's host list is turned for the next connect: past each host that could
    // not serve a command. Kept for the run.
    unsigned FHostShift = 0;
    int FServed = -1; // where the connection's host stands in the turned list, -1 not known

    static bool NodeNotServing(std::exception_ptr Failure, const IConnection& C);
};

// The database context of a program run: one TDatabase per name, created on first use.
class TSession {
public:
    TSession();
    static TSession& Default();

    TLoginPrompt LoginPrompt; // unset: a login that is needed fails as cancelled
    TConnector Connector;     // defaults to ConnectAlias

    TDatabase& Database(const std::string& Name);

private:
    std::map<std::string, std::unique_ptr<TDatabase>> FDatabases;
};
