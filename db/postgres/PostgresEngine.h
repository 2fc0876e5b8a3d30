#pragma once

#include "Engine.h"

#include <memory>
#include <string>

// Connects through libpq. ConnInfo is a libpq connection string (or URI); Login, when given,
// overrides its user and supplies the password. Without a login, libpq's own conventions
// (password file, service file, environment) apply. A password inside ConnInfo is refused.
std::unique_ptr<IConnection> ConnectPostgres(const std::string& ConnInfo, const TLogin* Login);
