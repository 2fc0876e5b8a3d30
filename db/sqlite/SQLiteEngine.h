#pragma once

#include "Engine.h"

#include <memory>
#include <string>

// Opens the SQLite database file at Path, creating it (mode 0600) and its missing folders
// (mode 0700) first.
std::unique_ptr<IConnection> ConnectSQLite(const std::string& Path);
