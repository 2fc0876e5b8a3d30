#pragma once

#include "Alias.h"
#include "Engine.h"

#include <memory>
#include <string>

// Any database with an ODBC driver, through the unixODBC driver manager and its wide-character
// (UTF-16) calls. The alias names a data source (DSN) or gives a whole connection string
// (CONNECTION); a login adds UID and PWD.
std::unique_ptr<IConnection> ConnectOdbc(const TAliasConfig& Alias, const TLogin* Login);
