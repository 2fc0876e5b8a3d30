#pragma once

#include "Engine.h"

#include <memory>
#include <string>

// Opens (creating it and its folder if missing) the SQLite database file at Path.
std::unique_ptr<IConnection> ConnectSQLite(const std::string& Path);
