/*
 * Checks how a database alias is found and read from its ini file, which configurations are
 * rejected, and how a list of hosts is turned once a host cannot serve. The loading tests steer
 * LoadAlias through process-wide environment variables and temporary files, so a variable left set
 * can reach the next test. The list tests build a TAliasConfig directly and need neither. One test
 * joins both halves: it runs a TQuery through a TSession whose Connector hands out failing
 * connections, and the recorded connection texts show whether the list was turned.
 */
#include "Alias.h"
#include "DBErrors.h"
#include "Database.h"
#include "PlatformTexts.h"
#include "Query.h"
#include "TestAlias.h"
#include "postgres/PostgresEngine.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

TEST(Alias, WithoutConfigurationDBKLIsTheEmbeddedDefault) {
    // mkdtemp writes the generated name over the six X characters, so this must be a writable
    // array and not a pointer to a literal.
    char Pattern[] = "/tmp/kl-home.XXXXXX";
    const std::string Home = mkdtemp(Pattern);
    // A value left here would name a file, and a named file that is missing is an error, not a
    // reason to use the default.
    unsetenv("KLDB_ALIASES");
    // The config folder is never created, so the lookup finds no ini file there and falls back to
    // the default under the data folder.
    setenv("XDG_CONFIG_HOME", (Home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (Home + "/data").c_str(), 1);
    const TAliasConfig A = LoadAlias("DBKL");
    EXPECT_EQ(A.Driver, "SQLITE");
    EXPECT_EQ(A.Param("DATABASE"), Home + "/data/klsqlzugriff/dbkl.sqlite");
    EXPECT_FALSE(A.UserName);
    EXPECT_TRUE(A.Embedded);
    // The environment outlives the test: left set, both variables would point later tests at the
    // folder removed below.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(Home);
}

TEST(Alias, ValidFiles) {
    TTempAlias T;
    // One text covers several reading rules: the comment line and the [OTHER] section are passed
    // over, [dbkl] matches DBKL, blanks around names and values are dropped, and "sqlite" comes
    // back as "SQLITE".
    T.Write("; comment\n[OTHER]\nDRIVER=POSTGRES\n\n[dbkl]\n  driver = sqlite \n"
            "DATABASE = sub/x.db\nUSER NAME = anna\n");
    TAliasConfig A = LoadAlias("DBKL");
    EXPECT_EQ(A.Driver, "SQLITE");
    EXPECT_EQ(A.Param("DATABASE"), T.Dir + "/sub/x.db"); // relative to the ini file
    EXPECT_EQ(A.UserName.value_or("-"), "anna");
    EXPECT_FALSE(A.Embedded); // a configured file, even a new one, keeps SQLite's journal mode

    // A byte order mark before the section and CRLF line ends must not become part of a name or
    // value. Only the first '=' separates, so the connection text keeps the ones inside it.
    T.Write("\xEF\xBB\xBF[DBKL]\r\nDRIVER=POSTGRES\r\nCONNECTION=host=127.0.0.1 dbname=kl\r\n");
    A = LoadAlias("DBKL");
    EXPECT_EQ(A.Driver, "POSTGRES");
    EXPECT_EQ(A.Param("CONNECTION"), "host=127.0.0.1 dbname=kl");
}

TEST(Alias, BrokenConfigurationNamesAliasAndProblem) {
    struct Case {
        const char* Ini;
        const char* Expected; // part of the message after "Alias 'DBKL': "
    } const Cases[] = {
        {"[DBKL]\nDRIVER=ORACLE\n", "unbekannter Treiber 'ORACLE'"},
        {"[DBKL]\nDATABASE=x\n", "Eintrag DRIVER fehlt"},
        {"[DBKL]\nDRIVER=SQLITE\n", "Eintrag DATABASE fehlt"},
        {"[DBKL]\nDRIVER=POSTGRES\n", "Eintrag CONNECTION fehlt"},
        {"[DBKL]\nDRIVER=POSTGRES\nCONNECTION=x\nPASSWORD=geheim\n", "Passwörter werden nicht"},
        {"[OTHER]\nDRIVER=SQLITE\n", "kein Abschnitt [DBKL]"},
        {"[DBKL\n", "ungültiger Abschnitt"},
        {"[DBKL]\nDRIVER=ODBC\n", "genau einen der Einträge DSN und CONNECTION"},
        {"[DBKL]\nDRIVER=ODBC\nDSN=a\nCONNECTION=Driver=x\n", "genau einen der Einträge"},
        {"[DBKL]\nDRIVER=ODBC\nDSN=x\nPWD=geheim\n", "Passwörter werden nicht"},
        {"[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver=x;Pwd={geheim}\n", "enthält ein Passwort"},
        {"[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver=x; password = geheim\n", "ein Passwort"},
        {"[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver=x;Server={geheim\n", "'}' fehlt"},
        {"[DBKL]\nDRIVER=ODBC\nDSN=a;PWD=geheim\n", "ungültiger Name"},
        {"[DBKL]\nDRIVER\n", "'=' fehlt"},
    };
    TTempAlias T;
    for (const auto& C : Cases) {
        T.Write(C.Ini);
        try {
            LoadAlias("DBKL");
            // Reached only when LoadAlias accepts the broken text; without it such a row would
            // pass unnoticed.
            ADD_FAILURE() << C.Ini;
        } catch (const EDatabaseError& E) {
            const std::string M = E.what();
            // rfind with start position 0 can match only at the very beginning, so this tests for
            // a prefix.
            EXPECT_EQ(M.rfind("Alias 'DBKL': ", 0), 0u) << M;
            EXPECT_NE(M.find(C.Expected), std::string::npos) << M;
            // The rows carry this word as an entry of its own, inside a connection text, behind an
            // unclosed brace and within a DSN, so each of those messages is checked for it.
            EXPECT_EQ(M.find("geheim"), std::string::npos) << M; // a secret is never echoed
        }
    }
    std::filesystem::remove(T.File);
    EXPECT_THROW(LoadAlias("DBKL"), EDatabaseError); // named file missing: no silent default
}

// Only a small regular file is read: anything else would keep the command reading or waiting.
TEST(Alias, OnlyASmallRegularFileIsRead) {
    TTempAlias T;
    const std::string Fifo = T.Dir + "/fifo.ini", Big = T.Dir + "/big.ini";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here:
    // a loader that simply opened it would hang the test.
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
    // The closing ';' starts a comment line that takes up the padding, so the text stays valid at
    // whatever length it is given and only its size can be the reason for a refusal.
    std::string Huge = "[DBKL]\nDRIVER=SQLITE\nDATABASE=x.db\n;";
    Huge.resize(size_t(MaxAliasFileBytes) + 1, 'x');
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadAlias looks at it.
    std::ofstream(Big, std::ios::binary) << Huge;
    struct Case {
        std::string File;
        std::string Expected;
    } const Cases[] = {
        {T.Dir, T.Dir + " ist ein Ordner, keine Konfigurationsdatei"},
        {"/dev/zero", "/dev/zero ist keine gewöhnliche Datei"},
        {Fifo, Fifo + " ist keine gewöhnliche Datei"},
        {Big, "Konfigurationsdatei " + Big + " ist größer als 1 MiB"},
        {T.Dir + "/missing.ini", "Konfigurationsdatei " + T.Dir + "/missing.ini kann nicht"},
    };
    for (const auto& C : Cases) {
        setenv("KLDB_ALIASES", C.File.c_str(), 1);
        try {
            LoadAlias("DBKL");
            ADD_FAILURE() << C.File;
        } catch (const EDatabaseError& E) {
            // The expected text must follow the alias prefix directly. The row for the missing
            // file stops at "kann nicht", leaving the rest of that message open.
            EXPECT_EQ(std::string(E.what()).rfind("Alias 'DBKL': " + C.Expected, 0), 0u)
                << E.what();
        }
    }
    // One padding character fewer brings the file to exactly the limit, so the two sizes together
    // pin the comparison down to the byte.
    Huge.resize(size_t(MaxAliasFileBytes));
    std::ofstream(Big, std::ios::binary) << Huge;
    setenv("KLDB_ALIASES", Big.c_str(), 1);
    EXPECT_EQ(LoadAlias("DBKL").Driver, "SQLITE"); // the largest file allowed
}

// A folder in place of the default file is not taken for "no configuration".
TEST(Alias, DefaultFileThatIsAFolder) {
    char Pattern[] = "/tmp/kl-home.XXXXXX";
    const std::string Home = mkdtemp(Pattern);
    unsetenv("KLDB_ALIASES");
    setenv("XDG_CONFIG_HOME", Home.c_str(), 1);
    // Creates a folder under the ini file's own name, so the path exists but cannot be read as a
    // file.
    std::filesystem::create_directories(Home + "/klsqlzugriff/aliases.ini");
    try {
        LoadAlias("DBKL");
        ADD_FAILURE();
    } catch (const EDatabaseError& E) {
        EXPECT_NE(std::string(E.what()).find("ist ein Ordner, keine Konfigurationsdatei"),
                  std::string::npos)
            << E.what();
    }
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(Home);
}

// Without HOME the account's home folder is used, never a folder every user can write to.
TEST(Alias, WithoutHomeTheAccountsHomeFolder) {
    std::optional<std::string> SavedHome;
    // Copied at once, because the pointer from getenv may not survive the changes to the
    // environment below. The optional keeps an unset HOME apart from an empty one.
    if (const char* H = std::getenv("HOME")) SavedHome = H;
    unsetenv("HOME");
    unsetenv("KLDB_ALIASES");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    // Comes from the account database, which does not depend on HOME, so it can serve as the
    // expected value.
    const std::string Account = getpwuid(getuid())->pw_dir;
    EXPECT_EQ(AliasFilePath(), Account + "/.config/klsqlzugriff/aliases.ini");
    EXPECT_EQ(DefaultDatabasePath(), Account + "/.local/share/klsqlzugriff/dbkl.sqlite");
    // An empty HOME counts as unset; used as it stands, it would give a path starting at
    // "/.local".
    setenv("HOME", "", 1);
    EXPECT_EQ(DefaultDatabasePath(), Account + "/.local/share/klsqlzugriff/dbkl.sqlite");
    if (SavedHome) setenv("HOME", SavedHome->c_str(), 1);
}

// The default database holds whatever the user stores: its folder and file are private.
TEST(Alias, DefaultDatabaseIsCreatedPrivate) {
    char Pattern[] = "/tmp/kl-home.XXXXXX";
    const std::string Home = mkdtemp(Pattern);
    unsetenv("KLDB_ALIASES");
    setenv("XDG_CONFIG_HOME", (Home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (Home + "/data").c_str(), 1);
    // With this mask, plain creation would give folders 0755 and files 0644, so the private modes
    // checked below cannot come from a strict mask of the person running the test.
    const mode_t SavedMask = umask(022);
    {
        // The block ends the query and then the session before the files are examined. The query
        // holds a pointer to the session, so it has to be declared second.
        TSession Session;
        TQuery Query("Query1", &Session);
        Query.SetSQL("create table t (a)");
        Query.ExecSQL();
        // The embedded database is made in WAL mode, so large results are served on demand.
        Query.SetSQL("pragma journal_mode");
        Query.Open();
        EXPECT_EQ(Query.Result()->DisplayText(0, 0), "wal");
    }
    umask(SavedMask);
    struct stat St {};
    // The database file must stay the last row: St keeps the result of the last stat, and the size
    // check after the loop reads it.
    for (const auto& [Path, Mode] : {std::pair{Home + "/data", 0700},
                                     {Home + "/data/klsqlzugriff", 0700},
                                     {Home + "/data/klsqlzugriff/dbkl.sqlite", 0600}}) {
        ASSERT_EQ(stat(Path.c_str(), &St), 0) << Path;
        // The mask removes the file type bits, leaving the permissions to compare.
        EXPECT_EQ(St.st_mode & 0777, mode_t(Mode)) << Path;
    }
    EXPECT_GT(St.st_size, 0); // a real database, not just the empty file made first
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(Home);
}

} // namespace

namespace {

// The host list turned for a reconnect: the lists of one libpq text turn together, a single
// port stays for every host, and a text with nothing to turn is left exactly as written.
TEST(Alias, HostListsTurn) {
    struct Case {
        const char* Driver;
        const char* Connection;
        unsigned Shift;
        const char* Expected;
    } const Cases[] = {
        {"POSTGRES", "host=a,b port=1,2 dbname=x", 1, "dbname='x' host='b,a' port='2,1'"},
        {"POSTGRES", "host=a,b,c port=5432 target_session_attrs=read-write", 4,
         "host='b,c,a' port='5432' target_session_attrs='read-write'"},
        {"POSTGRES", "hostaddr=127.0.0.1,127.0.0.2 host=a,b", 1,
         "host='b,a' hostaddr='127.0.0.2,127.0.0.1'"},
        {"POSTGRES", "postgresql://a:1,b:2/db?application_name=it's", 1,
         "dbname='db' host='b,a' port='2,1' application_name='it\\'s'"},
        {"POSTGRES", "host=,b port=1,2", 1, "host='b,' port='2,1'"},
        {"POSTGRES", "host=a,b port=1,2", 2, "host=a,b port=1,2"},
        {"POSTGRES", "host=a port=1", 1, "host=a port=1"},
        {"ODBC", "Driver=MariaDB;Server=h1:1, h2:2,h3:3;Database=kl", 1,
         "Driver=MariaDB;Server=h2:2,h3:3,h1:1;Database=kl"},
        {"ODBC", "Driver={MariaDB ODBC};SERVER={a,b};Option=3", 1,
         "Driver=MariaDB ODBC;SERVER=b,a;Option=3"},
        {"ODBC", "Driver=MariaDB;Server=h1;Port=3306", 1, "Driver=MariaDB;Server=h1;Port=3306"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Connection);
        TAliasConfig A{"DBKL", C.Driver, {{"CONNECTION", C.Connection}}, {}, false};
        // The shift counts modulo the number of hosts: 4 on a,b,c is a turn by 1 and gives b,c,a,
        // while 2 on a,b is no turn and leaves the text unquoted as written.
        RotateHosts(A, C.Shift);
        std::string Got = A.Param("CONNECTION");
        // libpq's keyword order, not ours: compare the keywords as a set.
        if (std::string(C.Driver) == "POSTGRES" && Got != C.Connection) {
            // Cuts the text after each quote that is followed by a blank: "host='b,a' port='2,1'"
            // gives the two words host='b,a' and port='2,1'. The escaped quote in it\'s is
            // followed by a letter and does not cut; an expected value with a quote before a blank
            // would be split wrongly.
            auto Words = [](std::string S) {
                std::vector<std::string> W;
                for (size_t At = 0; At < S.size();) {
                    size_t End = S.find("' ", At);
                    End = End == std::string::npos ? S.size() : End + 1;
                    W.push_back(S.substr(At, End - At));
                    At = End + 1;
                }
                std::sort(W.begin(), W.end());
                return W;
            };
            EXPECT_EQ(Words(Got), Words(C.Expected)) << Got;
            // Turning by 0 must also leave a text alone that is already in the quoted form an
            // earlier turn produced.
            EXPECT_EQ(RotatePostgresHosts(Got, 0), Got);
        } else {
            EXPECT_EQ(Got, C.Expected);
        }
    }
}

// A connection that fails each command as Failure says, counting the hosts it reached first.
class TRefusingConnection : public IConnection {
public:
    TRefusingConnection(std::function<void()> Fail, bool ReadOnly)
        : Fail(std::move(Fail)), ReadOnly(ReadOnly) {}
    // Fail is expected to throw, as the one given below does; the null return only completes the
    // function.
    std::unique_ptr<IStatement> Prepare(std::string_view) override {
        Fail();
        return nullptr;
    }
    // The link claims to be alive even after a failure, so a reconnect in the test cannot be put
    // down to a dead connection.
    bool Alive() const override { return true; }
    // Tells apart the two rows with the same error: on a read-only server the host is given up,
    // otherwise the refusal belongs to the user's own transaction and the connection stays.
    bool ReadOnlyServer() const override { return ReadOnly; }

private:
    std::function<void()> Fail;
    bool ReadOnly;
};

// Which failures give the host up: the next connect then starts one host further.
TEST(Database, HostThatCannotServeIsGivenUp) {
    struct Case {
        const char* Name;
        EDBEngineError Failure;
        bool ReadOnlyServer;
        bool GivenUp;
    } const Cases[] = {
        {"standby refuses a write", EDBEngineError({"cannot execute INSERT"}, 7, "25006"), true,
         true},
        {"the user's read-only transaction", EDBEngineError({"cannot execute INSERT"}, 7, "25006"),
         false, false},
        {"recovery", EDBEngineError({"the database system is in recovery mode"}, 7, "57P03"), false,
         true},
        {"Galera node outside the primary component",
         EDBEngineError({"[ma-3.1][10.11-MariaDB]WSREP has not yet prepared node for "
                         "application use"},
                        1047, "08S01"),
         false, true},
        {"server that answered not even the cancel", EDBEngineError({SServerNotAnswering}, 1),
         false, true},
        {"other link failure", EDBEngineError({"Communication link failure"}, 2013, "08S01"), false,
         false},
        {"syntax error", EDBEngineError({"syntax error"}, 7, "42601"), false, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TTempAlias T;
        T.Write("[DBKL]\nDRIVER=POSTGRES\nCONNECTION=host=a,b,c port=1,2,3\n");
        // Declared before the session, whose Connector appends to it, so it is destroyed after it.
        std::vector<std::string> Reached;
        TSession Session;
        // Replaces the real connect. It runs once per connection made, so the length of Reached is
        // the number of connects.
        Session.Connector = [&](const TAliasConfig& A, const TLogin*) {
            Reached.push_back(A.Param("CONNECTION"));
            return std::make_unique<TRefusingConnection>([&] { throw C.Failure; },
                                                         C.ReadOnlyServer);
        };
        TQuery Query("Query1", &Session);
        Query.SetSQL("insert into t values (1)");
        // The first run meets the failure. The second shows its effect: a host given up leads to a
        // new connect, a kept one serves again without any. Both runs must report the original
        // message.
        for (int I = 0; I < 2; ++I)
            EXPECT_EQ(MessageOf([&] { Query.ExecSQL(); }), C.Failure.what());
        // An assertion that stops the test, since Reached[1] is read next.
        ASSERT_EQ(Reached.size(), C.GivenUp ? 2u : 1u);
        if (C.GivenUp) {
            EXPECT_NE(Reached[1].find("host='b,c,a'"), std::string::npos) << Reached[1];
        }
        EXPECT_EQ(Reached[0], "host=a,b,c port=1,2,3");
    }
}

// The host a driver reports it reached, found in the alias's list so the next turn passes it;
// a host the list names twice, or not at all, cannot be placed.
TEST(Alias, ServedHostFoundInTheList) {
    // Positions count from 0, and case, port and blanks do not matter: "db2" finds " DB2:3306" at
    // 1. The answer is -1 when no single place can be given, as for "h" listed under two ports,
    // and also for a list of one host and for the POSTGRES row, although both contain the name.
    struct Case {
        const char* Driver;
        const char* Connection;
        const char* Host;
        int Expected;
    } const Cases[] = {
        {"ODBC", "Driver=MariaDB;Server=db1:3306, DB2:3306,db3;Database=kl", "db2", 1},
        {"ODBC", "Driver=MariaDB;Server=db1,db2,db3", "db3", 2},
        {"ODBC", "Driver=MariaDB;Server=[::1]:3306,::2", "::2", 1},
        {"ODBC", "Driver=MariaDB;Server=[::1]:3306,::2", "::1", 0},
        {"ODBC", "Driver=MariaDB;Server=h:1,h:2", "h", -1},
        {"ODBC", "Driver=MariaDB;Server=a,b", "c", -1},
        {"ODBC", "Driver=MariaDB;Server=a;Port=1", "a", -1},
        {"ODBC", "Driver=MariaDB;Server=a,b", "", -1},
        {"POSTGRES", "host=a,b port=1,2", "b", -1},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Connection) + " / " + C.Host);
        const TAliasConfig A{"DBKL", C.Driver, {{"CONNECTION", C.Connection}}, {}, false};
        EXPECT_EQ(ServedHostIndex(A, C.Host), C.Expected);
    }
}

} // namespace
