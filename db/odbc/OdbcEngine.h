#pragma once

#include "Alias.h"
#include "Engine.h"

#include <chrono>
#include <memory>
#include <string>

// Any database with an ODBC driver, through the unixODBC driver manager and its wide-character
// (UTF-16) calls. The alias names a data source (DSN) or gives a whole connection string
// (CONNECTION); a login adds UID and PWD.
std::unique_ptr<IConnection> ConnectOdbc(const TAliasConfig& Alias, const TLogin* Login);

// Whether every connect that a cancel left to finish on its own thread has finished (and freed
// its handles) within the time: a test ends with nothing of its own still inside a driver.
bool OdbcConnectsFinished(std::chrono::milliseconds Within);
