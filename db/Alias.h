#pragma once

#include <map>
#include <optional>
#include <string>

// The configuration of a database alias, read from the engine's aliases.ini:
//
//   [DBKL]
//   DRIVER = SQLITE | POSTGRES | ODBC
//   DATABASE = /path/to/file.sqlite      ; SQLITE: the database file (relative to the ini file)
//   CONNECTION = host=... dbname=...     ; POSTGRES: a libpq connection string
//   DSN = name                           ; ODBC: a data source of odbc.ini, or
//   CONNECTION = Driver=...;Server=...   ; ODBC: a connection string
//   USER NAME = name                     ; optional: ask for a login, user name filled in
//
// The file is $KLDB_ALIASES if set, else aliases.ini in $XDG_CONFIG_HOME/klsqlzugriff
// (~/.config/klsqlzugriff); the home folder is $HOME, else the user account's. Passwords are never
// accepted in it. With no file, or no section for the alias "DBKL", that alias is an embedded
// SQLite database in the user's data folder.
struct TAliasConfig {
    std::string Name;
    std::string Driver;                        // upper case
    std::map<std::string, std::string> Params; // upper-case keys
    std::optional<std::string> UserName;
    // The embedded default database (no configuration): created in WAL mode, so that large
    // results are served from one read snapshot without blocking writers.
    bool Embedded = false;

    std::string Param(const std::string& Key) const;
};

inline constexpr const char* AliasFileVariable = "KLDB_ALIASES";
// A configuration file is small; anything larger is refused unread.
inline constexpr long MaxAliasFileBytes = 1024 * 1024;

std::string AliasFilePath();
std::string DefaultDatabasePath();

// Reads the alias from AliasFilePath(). Throws EDatabaseError naming the alias and the problem
// when the file is not a regular file, is larger than MaxAliasFileBytes or cannot be read, the
// driver is unknown, a parameter is missing, or a password is stored in it.
TAliasConfig LoadAlias(const std::string& Name);
// The same from a given file (which must exist).
TAliasConfig LoadAliasFrom(const std::string& Name, const std::string& File);

// Turns the alias's host list so that its host Shift (modulo the list's length) comes first,
// the others following in their order: a libpq CONNECTION's host, hostaddr and port lists
// together, an ODBC CONNECTION's comma-separated Server list. Anything else stays as it is.
void RotateHosts(TAliasConfig& Alias, unsigned Shift);
// Where Host (a connection's ServedHost) stands in the alias's host list, from 0, or -1 when
// it names no entry or more than one (the same host on several ports). ODBC Server lists only.
int ServedHostIndex(const TAliasConfig& Alias, const std::string& Host);
