#pragma once

#include "Alias.h"
#include "Engine.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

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

    // Runs Fn(Connection()) and drops the connection when Fn failed because the link is lost.
    template <class F> auto Run(F&& Fn) {
        IConnection& C = Connection();
        try {
            return Fn(C);
        } catch (...) {
            if (FConnection && !FConnection->Alive()) FConnection.reset();
            throw;
        }
    }

    // Drops the connection and wipes the kept login.
    void Disconnect() {
        FConnection.reset();
        FLogin.reset();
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
