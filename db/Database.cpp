#include "Database.h"

#include "DBErrors.h"
#include "PlatformTexts.h"
#include "odbc/OdbcEngine.h"
#include "postgres/PostgresEngine.h"
#include "sqlite/SQLiteEngine.h"

#include <string.h>

namespace {

// Overwrites a secret before its memory is released.
void Wipe(std::string& Secret) {
    if (!Secret.empty()) explicit_bzero(Secret.data(), Secret.size());
    Secret.clear();
}

struct TWipedLogin : TLogin {
    TWipedLogin() = default;
    TWipedLogin(const TWipedLogin&) = delete;
    TWipedLogin& operator=(const TWipedLogin&) = delete;
    ~TWipedLogin() { Wipe(Password); }
};

} // namespace

std::unique_ptr<IConnection> ConnectAlias(const TAliasConfig& Alias, const TLogin* Login) {
    if (Alias.Driver == "SQLITE") return ConnectSQLite(Alias.Param("DATABASE"), Alias.Embedded);
    if (Alias.Driver == "POSTGRES")
        return ConnectPostgres(Alias.Name, Alias.Param("CONNECTION"), Login);
    if (Alias.Driver == "ODBC") return ConnectOdbc(Alias, Login);
    throw EDatabaseError(Format(SAliasProblem, {Alias.Name, Format(SUnknownDriver, Alias.Driver)}));
}

TDatabase::TDatabase(std::string Name, const TLoginPrompt& Prompt, const TConnector& Connector)
    : FName(std::move(Name)), FPrompt(Prompt), FConnector(Connector) {}

IConnection& TDatabase::Connection() {
    // A link already known lost (a shown result found it so) was reported then; connect anew.
    if (FConnection && !FConnection->Alive()) FConnection.reset();
    if (FConnection) return *FConnection;
    const TAliasConfig Alias = LoadAlias(FName);
    if (!Alias.UserName) {
        FConnection = FConnector(Alias, nullptr);
        return *FConnection;
    }
    TWipedLogin Login;
    Login.UserName = *Alias.UserName;
    if (!FPrompt || !FPrompt(FName, Login.UserName, Login.Password))
        throw EDatabaseError(Format(SCannotConnect, FName));
    FConnection = FConnector(Alias, &Login);
    return *FConnection;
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
