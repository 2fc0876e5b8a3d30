#pragma once

#include "Engine.h"

#include <memory>
#include <string>

// Connects through libpq. ConnInfo is a libpq connection string (or URI); Login, when given,
// overrides its user and supplies the password. Without a login, libpq's own conventions
// (password file, service file, environment) apply. A password inside ConnInfo is refused,
// and so is a text libpq cannot parse; those messages name Alias, never the text. Without a
// connect_timeout in the text or the environment, connecting gives up after 15 seconds.
std::unique_ptr<IConnection> ConnectPostgres(const std::string& Alias, const std::string& ConnInfo,
                                             const TLogin* Login);
