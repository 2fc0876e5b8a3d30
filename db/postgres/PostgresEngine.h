#pragma once

#include "Engine.h"

#include <memory>
#include <string>

// Connects through libpq. ConnInfo is a libpq connection string (or URI); Login, when given,
// overrides its user and supplies the password. Without a login, libpq's own conventions
// (password file, service file, environment) apply. A password inside ConnInfo is refused,
// and so is a text libpq cannot parse; those messages name Alias, never the text. Without a
// connect_timeout in the text or the environment, connecting gives up after 15 seconds.
// The checks of ConnectPostgres that need no server: a text libpq cannot parse, a keyword it
// does not know (the message names it), a value it would refuse for an enumerated keyword (the
// keyword is named, the value never), a password. Throws EDatabaseError naming Alias.
void CheckPostgresConnInfo(const std::string& Alias, const std::string& ConnInfo);

std::unique_ptr<IConnection> ConnectPostgres(const std::string& Alias, const std::string& ConnInfo,
                                             const TLogin* Login);

// ConnInfo with its host list turned so that host Shift (modulo the list's length) comes first:
// the host, hostaddr and port lists together (a single port serves every host). A text of one
// host, or one libpq cannot parse, is returned as it is; else the result is in keyword form.
std::string RotatePostgresHosts(const std::string& ConnInfo, unsigned Shift);
