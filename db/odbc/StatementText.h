#pragma once

#include <cstddef>
#include <string_view>

// Where one SQL statement ends, by the lexical rules of the server's dialect under every setting
// a session may have changed (PostgreSQL's standard_conforming_strings, MySQL's
// NO_BACKSLASH_ESCAPES and ANSI_QUOTES), so a text holding a second statement under any of them
// is refused before a driver that runs them all gets it.
enum class TSqlDialect {
    SQLite,     // '' "" `` [] quotes; -- and /* */ comments
    PostgreSQL, // '' "" $tag$ and E'\'' quotes (and '\'' when strings are not standard); --
                // and nested /* */ comments
    MySQL,      // '' "" with or without backslash escapes, ``; "-- ", # and /* */ comments,
                // /*! */ is code
    Unknown     // refused when either the PostgreSQL or the MySQL rules see a second statement
};

struct TStatementEnd {
    size_t Length;          // the first statement without its ";" and anything after it
    bool MoreFollows;       // something but blanks, ";" and comments follows the first ";"
    bool Compound = false;  // the statement holds a compound body with a ";" of its own
    bool Returning = false; // the word RETURNING outside quotes and comments
};

TStatementEnd FirstStatement(std::string_view Sql, TSqlDialect Dialect);
