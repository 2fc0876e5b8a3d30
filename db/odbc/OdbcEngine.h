#pragma once

#include "Alias.h"
#include "Engine.h"

#include <memory>
#include <string>

// Any database with an ODBC driver, through the unixODBC driver manager and its wide-character
// (UTF-16) calls. The alias names a data source (DSN) or gives a whole connection string
// (CONNECTION); a login adds UID and PWD.
std::unique_ptr<IConnection> ConnectOdbc(const TAliasConfig& Alias, const TLogin* Login);

// The connection string for the alias and login: the alias's part, then UID and PWD braced and
// escaped. Throws EDatabaseError when the alias's part holds a password or, with a login, a
// user. The result holds the password: the caller wipes it.
std::string OdbcConnectionString(const TAliasConfig& Alias, const TLogin* Login);
