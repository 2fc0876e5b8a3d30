#include "Database.h"

#include "DBErrors.h"
#include "PlatformTexts.h"
#include "odbc/OdbcEngine.h"
#include "postgres/PostgresEngine.h"
#include "sqlite/SQLiteEngine.h"

#include <new>

#include <string.h>

namespace {

// Overwrites a secret before its memory is released.
void Wipe(std::string& Secret) {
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
