#pragma once

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A temporary folder with an aliases.ini that the data layer reads while the object lives.
class TTempAlias {
public:
    TTempAlias() {
        char Pattern[] = "/tmp/kl-db-test.XXXXXX";
        Dir = mkdtemp(Pattern);
        File = Dir + "/aliases.ini";
        setenv("KLDB_ALIASES", File.c_str(), 1);
    }
    ~TTempAlias() {
        unsetenv("KLDB_ALIASES");
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }
    TTempAlias(const TTempAlias&) = delete;
    TTempAlias& operator=(const TTempAlias&) = delete;

    void Write(const std::string& Ini) const { std::ofstream(File, std::ios::binary) << Ini; }
    // [DBKL] as an SQLite file in the folder.
    std::string UseSQLite(const std::string& Extra = "") const {
        const std::string Db = Dir + "/dbkl.sqlite";
        Write("[DBKL]\nDRIVER = SQLITE\nDATABASE = " + Db + "\n" + Extra);
        return Db;
    }

    std::string Dir;
    std::string File;
};

// The message Fn fails with, or "(no failure)".
inline std::string MessageOf(const std::function<void()>& Fn) {
    try {
        Fn();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(no failure)";
}

// A failure handler (OnFailure, OnError) that keeps each failure's message in Into.
inline std::function<void(std::exception_ptr)> KeepMessages(std::vector<std::string>& Into) {
    return [&Into](std::exception_ptr E) {
        try {
            std::rethrow_exception(E);
        } catch (const std::exception& X) {
            Into.push_back(X.what());
        }
    };
}

// The engines the data layer is tested against; the servers are private ones the test script
// starts (scripts/pg-test-cluster.sh, scripts/mariadb-test-server.sh).
enum class TEngine { SQLite, Postgres, OdbcSQLite, OdbcPostgres, OdbcMariaDB };

inline const char* EngineName(TEngine E) {
    switch (E) {
    case TEngine::SQLite: return "SQLite";
    case TEngine::Postgres: return "Postgres";
    case TEngine::OdbcSQLite: return "OdbcSQLite";
    case TEngine::OdbcPostgres: return "OdbcPostgres";
    case TEngine::OdbcMariaDB: return "OdbcMariaDB";
    }
    return "?";
}

inline bool IsOdbc(TEngine E) { return E >= TEngine::OdbcSQLite; }

inline std::string Env(const char* Name) {
    const char* V = std::getenv(Name);
    return V ? V : "";
}

// Why the engine's server is not there, or empty.
inline std::string MissingServer(TEngine E) {
    if ((E == TEngine::Postgres || E == TEngine::OdbcPostgres) &&
        Env("KL_TEST_PG_CONNINFO").empty())
        return "KL_TEST_PG_CONNINFO not set (scripts/pg-test-cluster.sh start)";
    if (E == TEngine::OdbcMariaDB && Env("KL_TEST_MARIADB_DSN").empty())
        return "KL_TEST_MARIADB_DSN not set (scripts/mariadb-test-server.sh start)";
    return {};
}

// The value of Key in the test cluster's libpq connection string.
inline std::string PgPart(const std::string& Key) {
    const std::string Conn = " " + Env("KL_TEST_PG_CONNINFO");
    const size_t At = Conn.find(" " + Key + "=");
    if (At == std::string::npos) return {};
    const size_t Start = At + Key.size() + 2;
    return Conn.substr(Start, Conn.find(' ', Start) - Start);
}

// The [DBKL] section for the engine; WithUser false leaves the user to a login.
inline std::string AliasSection(TEngine E, const std::string& Dir, bool WithUser = true) {
    switch (E) {
    case TEngine::SQLite: return "[DBKL]\nDRIVER = SQLITE\nDATABASE = " + Dir + "/dbkl.sqlite\n";
    case TEngine::Postgres: {
        std::string Conn = Env("KL_TEST_PG_CONNINFO");
        if (!WithUser) Conn = Conn.substr(0, Conn.find(" user="));
        return "[DBKL]\nDRIVER=POSTGRES\nCONNECTION=" + Conn + "\n";
    }
    case TEngine::OdbcSQLite:
        return "[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver=SQLite3;Database=" + Dir +
               "/dbkl-odbc.sqlite\n";
    case TEngine::OdbcPostgres:
        // The password comes from the cluster's password file, which the driver's libpq reads.
        return "[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver={PostgreSQL Unicode};Server=" +
               PgPart("host") + ";Port=" + PgPart("port") + ";Database=" + PgPart("dbname") +
               (WithUser ? ";UID=" + PgPart("user") : "") + "\n";
    case TEngine::OdbcMariaDB:
        // The data source (private odbc.ini) holds user and password.
        return WithUser
                   ? "[DBKL]\nDRIVER=ODBC\nDSN=" + Env("KL_TEST_MARIADB_DSN") + "\n"
                   : "[DBKL]\nDRIVER=ODBC\nCONNECTION=" + Env("KL_TEST_MARIADB_CONNECTION") + "\n";
    }
    return {};
}
