#pragma once

#include "Engine.h"

#include <memory>
#include <string>

// Opens the SQLite database file at Path, creating it (mode 0600) and its missing folders
// (mode 0700) first. WalWhenCreated: a file this call creates is put into WAL mode (the
// embedded default database only; an existing file's journal mode is never changed).
std::unique_ptr<IConnection> ConnectSQLite(const std::string& Path, bool WalWhenCreated = false);
