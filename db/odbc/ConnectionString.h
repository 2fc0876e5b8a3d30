#pragma once

#include "Alias.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ODBC connection strings: "key=value;key={value}" with a braced value ending at the first "}"
// that is not doubled ("}}" stands for "}").

using TConnectionAttributes = std::vector<std::pair<std::string, std::string>>;

// The attributes in order, keys as written, braces removed. A malformed text (an unterminated
// brace, a key without "=") throws EDatabaseError naming the problem, never the text.
TConnectionAttributes ParseConnectionString(std::string_view Text);

// Appends ";Key=Value" (no leading ";" on an empty string), Value braced and escaped when it
// holds a character that could end the attribute or start another, or edge blanks.
void AppendAttribute(std::string& Text, std::string_view Key, std::string_view Value);

// Whether Key is one of Names (upper case), in ASCII case as drivers compare keys.
bool IsConnectionKey(std::string_view Key, std::initializer_list<const char*> Names);

struct TLogin;

// The alias's own part of the connection string: "DSN=name" or its CONNECTION text. Throws
// EDatabaseError for a data source name that could end the attribute.
std::string OdbcAliasPart(const TAliasConfig& Alias);

// The connection string for the alias and login: the alias's part, then UID and PWD braced and
// escaped. Throws EDatabaseError when the alias's part holds a password or, with a login, a
// user. The result holds the password: the caller wipes it.
std::string OdbcConnectionString(const TAliasConfig& Alias, const TLogin* Login);

// Text with its Server attribute's comma-separated hosts ("h1:p1,h2:p2") turned so that host
// Shift (modulo their number) comes first; a text without such a list is returned as it is.
std::string RotateOdbcServers(const std::string& Text, unsigned Shift);
// The position of Host among the Server list's hosts (ports ignored, case too), or -1 when
// there is no list, no such host, or more than one.
int OdbcServerIndex(const std::string& Text, const std::string& Host);
