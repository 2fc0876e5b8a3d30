#include "Query.h"
#include "DBErrors.h"
#include "DataSource.h"
#include "Database.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// A query on its own session, against either engine, with counted connects and logins.
class QueryTest : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        if (const std::string Why = MissingServer(GetParam()); !Why.empty()) GTEST_SKIP() << Why;
        UseAlias();
        Session.Connector = [this](const TAliasConfig& A, const TLogin* L) {
            ++Connects;
            return ConnectAlias(A, L);
        };
        Session.LoginPrompt = [this](const std::string& Db, std::string& User, std::string& Pw) {
            ++Logins;
            EXPECT_EQ(Db, "DBKL");
            LastPromptUser = User;
            if (!Accept) return false;
            if (!User.empty() || !LoginUser.empty()) User = LoginUser.empty() ? User : LoginUser;
            Pw = LoginPassword;
            return true;
        };
        // A table of this test's own: the PostgreSQL tests share one server.
        Table = std::string("t_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (auto& C : Table)
            if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
        // MariaDB takes names up to 64 characters; a hash keeps long ones apart.
        if (Table.size() > 60) {
            char Hash[20];
            std::snprintf(Hash, sizeof Hash, "_%016zx", std::hash<std::string>{}(Table));
            Table = Table.substr(0, 40) + Hash;
        }
        Exec("drop table if exists " + Table);
        Exec("create table " + Table + " (id integer, name varchar(20))");
        Connects = 0;
    }

    void TearDown() override {
        if (SavedPgPass) setenv("PGPASSFILE", SavedPgPass->c_str(), 1);
    }

    void UseAlias(const std::string& Extra = "", bool WithUser = true) {
        Alias.Write(AliasSection(GetParam(), Alias.Dir, WithUser) + Extra);
    }
    bool Pg() const {
        return GetParam() == TEngine::Postgres || GetParam() == TEngine::OdbcPostgres;
    }
    bool Server() const {
        return GetParam() != TEngine::SQLite && GetParam() != TEngine::OdbcSQLite;
    }

    void Exec(const std::string& Sql) {
        Query.SetSQL(Sql);
        Query.ExecSQL();
    }
    int64_t Count() {
        Query.SetSQL("select count(*) from " + Table);
        Query.Open();
        // As text: a driver may type an expression as text (the SQLite one does).
        const int64_t N = std::stoll(Query.Result()->DisplayText(0, 0));
        Query.Close();
        return N;
    }

    TTempAlias Alias;
    TSession Session;
    TQuery Query{"Query1", &Session};
    std::string Table;
    int Connects = 0, Logins = 0;
    bool Accept = true;
    std::string LastPromptUser, LoginUser, LoginPassword;
    std::optional<std::string> SavedPgPass;
};

TEST_P(QueryTest, OpenShowsRowsAndExactCount) {
    Exec("insert into " + Table + " values (1, 'eins')");
    Exec("insert into " + Table + " values (2, NULL)");
    Query.SetSQL("select id, name as \"Name\" from " + Table + " order by id");
    Query.Open();
    ASSERT_TRUE(Query.Active());
    EXPECT_EQ(Query.RecordCount(), 2);
    const TResultSet& R = *Query.Result();
    EXPECT_EQ(R.FieldName(0), "id");
    EXPECT_EQ(R.FieldName(1), "Name");
    EXPECT_EQ(R.DisplayText(0, 0), "1");
    EXPECT_EQ(R.DisplayText(0, 1), "eins");
    EXPECT_EQ(R.Value(1, 1).Type, TValueType::Null);

    Query.SetSQL("select * from " + Table + " where id > 5");
    Query.Open();
    EXPECT_TRUE(Query.Active());
    EXPECT_EQ(Query.RecordCount(), 0);
    EXPECT_EQ(Query.Result()->FieldCount(), 2);
    EXPECT_EQ(Connects, 0); // the connection made in SetUp is kept
}

TEST_P(QueryTest, FailureMessagesAndStateAfter) {
    // Empty text: fails after connecting, prefixed with the component's name.
    Query.SetSQL("");
    EXPECT_EQ(MessageOf([&] { Query.Open(); }), "Query1: Keine SQL-Anweisung verfügbar");
    EXPECT_EQ(MessageOf([&] { Query.ExecSQL(); }), "Query1: Keine SQL-Anweisung verfügbar");
    EXPECT_TRUE(Session.Database("DBKL").Connected());

    // Only a line break or blanks reach the engine, which has no statement to run.
    Query.SetSQL("  \r\n");
    const std::string Blank = MessageOf([&] { Query.Open(); });
    EXPECT_NE(Blank, "(no failure)");
    EXPECT_NE(Blank.find("Query1"), 0u) << Blank;

    // A marker fails before anything runs.
    Query.SetSQL("insert into " + Table + " values (:id, 'x')");
    EXPECT_EQ(MessageOf([&] { Query.ExecSQL(); }), "Query1: Fehlender Wert für Parameter 'id'");
    EXPECT_EQ(Count(), 0);

    // A statement without rows opened as a query is carried out, then fails.
    Query.SetSQL("insert into " + Table + " values (7, 'sieben')");
    EXPECT_EQ(MessageOf([&] { Query.Open(); }), "Fehler beim Erstellen des Cursor-Handle");
    EXPECT_FALSE(Query.Active());
    EXPECT_EQ(Count(), 1);

    // A query executed as a statement runs without a result.
    Query.SetSQL("select * from " + Table);
    EXPECT_NO_THROW(Query.ExecSQL());
    EXPECT_FALSE(Query.Active());

    // The engine's own texts for a rejected statement; the open result is gone.
    Query.SetSQL("select * from " + Table);
    Query.Open();
    Query.SetSQL("select * from no_such_table_here");
    const std::string Rejected = MessageOf([&] { Query.Open(); });
    EXPECT_NE(Rejected.find("no_such_table_here"), std::string::npos) << Rejected;
    EXPECT_EQ(Rejected.find("Query1"), std::string::npos) << Rejected;
    EXPECT_FALSE(Query.Active());

    // More than one statement: refused before anything runs.
    Query.SetSQL("insert into " + Table + " values (8, 'a');\r\ninsert into " + Table +
                 " values (9, 'b')");
    EXPECT_NE(MessageOf([&] { Query.ExecSQL(); }), "(no failure)");
    EXPECT_EQ(Count(), 1);
    // A trailing semicolon and comment are one statement.
    Query.SetSQL("select 1;\r\n-- done\r\n");
    EXPECT_NO_THROW(Query.Open());
    EXPECT_EQ(Query.RecordCount(), 1);
}

TEST_P(QueryTest, ValuesShowAsTheEngineTypesThem) {
    // "::" would reach the server as ":", so the casts are spelt out.
    const char* Sql = "select 1.5, 2, 'NaN', 1.10, 'ä', null";
    if (Pg())
        Sql = "select cast(1.5 as float8), cast(2 as int8), cast('NaN' as float8), "
              "cast(1.10 as numeric), 'ä', null";
    else if (GetParam() == TEngine::OdbcMariaDB)
        Sql = "select cast(1.5 as double), cast(2 as signed), 'NaN', cast(1.10 as decimal(5,2)), "
              "'ä', null";
    else if (GetParam() == TEngine::OdbcSQLite) {
        // The driver types a column by its declaration.
        Exec("create table " + Table +
             "_v (a double, b integer, c text, d numeric, e text, f text)");
        Exec("insert into " + Table + "_v values (1.5, 2, 'NaN', 1.10, 'ä', null)");
        Query.SetSQL("select * from " + Table + "_v");
        Sql = nullptr;
    }
    if (Sql) Query.SetSQL(Sql);
    Query.Open();
    const TResultSet& R = *Query.Result();
    const bool KeepsDigits = Pg() || GetParam() == TEngine::OdbcMariaDB;
    const std::vector<std::string> Expected{"1.5", "2", "NaN", KeepsDigits ? "1.10" : "1.1",
                                            "ä",   ""};
    for (int F = 0; F < R.FieldCount(); ++F)
        EXPECT_EQ(R.DisplayText(0, F), Expected[size_t(F)]) << F;
    EXPECT_EQ(R.Value(0, 1).Type, TValueType::Integer);
    EXPECT_EQ(R.Value(0, 0).Type, TValueType::Float);
}

TEST_P(QueryTest, EngineMessageCarriesFurtherTextsOnePerLine) {
    if (!Pg()) GTEST_SKIP() << "SQLite reports a single text";
    Exec("create or replace function pg_temp.kl_fail() returns int language plpgsql as $$ "
         "begin raise exception 'Haupttext' using detail = 'Detailtext', hint = 'Hinweistext'; "
         "end $$");
    Query.SetSQL("select pg_temp.kl_fail()");
    const std::string M = MessageOf([&] { Query.Open(); });
    if (IsOdbc(GetParam())) {
        // The driver's diagnostic record, as it words it.
        EXPECT_NE(M.find("Haupttext"), std::string::npos) << M;
        EXPECT_NE(M.find("Detailtext"), std::string::npos) << M;
        return;
    }
    EXPECT_EQ(M.rfind("Haupttext\nDetailtext\nHinweistext\n", 0), 0u) << M;
    EXPECT_NE(M.find("PL/pgSQL"), std::string::npos) << M; // the context follows
}

TEST_P(QueryTest, OneConnectionForManyCommandsAndRetryAfterFailure) {
    Session.Database("DBKL").Disconnect();
    switch (GetParam()) {
    case TEngine::SQLite:
        Alias.Write("[DBKL]\nDRIVER=SQLITE\nDATABASE=/proc/no/such/folder/x.db\n");
        break;
    case TEngine::Postgres:
        Alias.Write("[DBKL]\nDRIVER=POSTGRES\nCONNECTION=host=127.0.0.1 port=1 "
                    "connect_timeout=2\n");
        break;
    case TEngine::OdbcSQLite:
        Alias.Write("[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver=SQLite3;Database=/proc/no/x.db\n");
        break;
    case TEngine::OdbcPostgres:
        Alias.Write("[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver={PostgreSQL Unicode};"
                    "Server=127.0.0.1;Port=1\n");
        break;
    case TEngine::OdbcMariaDB:
        Alias.Write("[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver={MariaDB Unicode};Server=127.0.0.1;"
                    "Port=1\n");
        break;
    }
    Query.SetSQL("select 1");
    EXPECT_THROW(Query.Open(), EDBEngineError);
    EXPECT_FALSE(Session.Database("DBKL").Connected());
    EXPECT_EQ(Connects, 1);

    UseAlias();
    for (int I = 0; I < 3; ++I) {
        Query.Open();
        EXPECT_EQ(Query.RecordCount(), 1);
    }
    EXPECT_EQ(Connects, 2);
}

TEST_P(QueryTest, LoginAskedOnceAndAgainAfterCancel) {
    Session.Database("DBKL").Disconnect();
    if (Server()) {
        // No password file: the password must come from the prompt.
        if (const char* P = std::getenv("PGPASSFILE")) SavedPgPass = P;
        setenv("PGPASSFILE", "/nonexistent", 1);
        const bool Maria = GetParam() == TEngine::OdbcMariaDB;
        LoginUser = Env(Maria ? "KL_TEST_MARIADB_USER" : "KL_TEST_PG_USER");
        LoginPassword = Env(Maria ? "KL_TEST_MARIADB_PASSWORD" : "KL_TEST_PG_PASSWORD");
        // The user name comes only from the alias's entry.
        UseAlias("USER NAME=" + LoginUser + "\n", false);
    } else {
        UseAlias("USER NAME = anna\n");
    }
    Query.SetSQL("select 1");
    Accept = false;
    EXPECT_EQ(MessageOf([&] { Query.Open(); }), "Verbindung zu Datenbank 'DBKL' nicht möglich");
    EXPECT_EQ(Logins, 1);
    EXPECT_EQ(Connects, 0);
    EXPECT_EQ(LastPromptUser, Server() ? LoginUser : "anna");

    if (Server()) {
        Accept = true;
        const std::string Right = LoginPassword;
        LoginPassword = "falsch";
        const std::string Refused = MessageOf([&] { Query.Open(); });
        EXPECT_NE(Refused.find("password"), std::string::npos) << Refused;
        EXPECT_EQ(Refused.find("falsch"), std::string::npos) << Refused;
        EXPECT_EQ(Logins, 2);
        LoginPassword = Right;
    }
    Accept = true;
    const int Before = Logins;
    for (int I = 0; I < 3; ++I) Query.Open();
    EXPECT_EQ(Logins, Before + 1);
}

TEST_P(QueryTest, DataSourceShowsFieldsRowsAndNothingWhenClosed) {
    Exec("insert into " + Table + " values (1, 'eins')");
    Exec("insert into " + Table + " values (NULL, 'zwei')");
    TDataSource Source;
    Source.SetDataSet(&Query);
    EXPECT_EQ(Source.columnCount(), 0);
    EXPECT_EQ(Source.rowCount(), 0);
    int Resets = 0;
    QObject::connect(&Source, &QAbstractItemModel::modelReset, [&] { ++Resets; });

    Query.SetSQL("select name, id from " + Table + " order by name");
    Query.Open();
    EXPECT_EQ(Resets, 1);
    ASSERT_EQ(Source.columnCount(), 2);
    ASSERT_EQ(Source.rowCount(), 2);
    EXPECT_EQ(Source.headerData(0, Qt::Horizontal).toString(), "name");
    EXPECT_EQ(Source.headerData(1, Qt::Horizontal).toString(), "id");
    EXPECT_EQ(Source.headerData(1, Qt::Vertical).toInt(), 2);
    EXPECT_EQ(Source.data(Source.index(0, 0)).toString(), "eins");
    EXPECT_EQ(Source.data(Source.index(1, 1)).toString(), ""); // NULL
    EXPECT_FALSE(Source.flags(Source.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(Source.setData(Source.index(0, 0), "x"));
    EXPECT_FALSE(Source.insertRows(0, 1));
    EXPECT_FALSE(Source.removeRows(0, 1));

    Query.SetSQL("select nonsense from");
    EXPECT_ANY_THROW(Query.Open());
    EXPECT_EQ(Source.columnCount(), 0); // a failure leaves the grid empty
    EXPECT_EQ(Source.rowCount(), 0);
}

TEST_P(QueryTest, DataSourceKeepsALeadingByteOrderMark) {
    // A short value, and one long enough to be cut for the display.
    const std::string Bom = "\xEF\xBB\xBF", Long = Bom + std::string(5000, 'x');
    TDataSource Source;
    Source.SetDataSet(&Query);
    Query.SetSQL("select '" + Bom + "eins' union all select '" + Long + "'");
    Query.Open();
    ASSERT_EQ(Source.rowCount(), 2);
    for (int Row = 0; Row < 2; ++Row)
        for (int Role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ToolTipRole)}) {
            const QString Text = Source.data(Source.index(Row, 0), Role).toString();
            ASSERT_FALSE(Text.isEmpty()) << Row << " " << Role;
            EXPECT_EQ(Text.front(), QChar(0xFEFF)) << Row << " " << Role;
        }
    EXPECT_EQ(Source.data(Source.index(0, 0), Qt::EditRole).toString(),
              QString(QChar(0xFEFF)) + "eins");
    EXPECT_EQ(Source.data(Source.index(1, 0), Qt::EditRole).toString().size(), 5001);
}

TEST_P(QueryTest, ZeroCharacterRefusedBeforeAnythingRunsNamingItsPlace) {
    for (int Id : {1, 2, 3})
        Exec("insert into " + Table + " values (" + std::to_string(Id) + ", 'x')");
    using namespace std::string_literals;
    struct Case {
        std::string Sql;
        bool Open;
        std::string Place;
    } const Cases[] = {
        {"DELETE FROM " + Table + "\0 WHERE id = 2"s, false,
         "Zeile 1, Spalte " + std::to_string(13 + Table.size())},
        {"update " + Table + "\r\nset name = 'ä'\0'\r\nwhere id = 2"s, false, "Zeile 2, Spalte 15"},
        {"select * from " + Table + "\n\n\0"s, true, "Zeile 3, Spalte 1"},
    };
    for (const auto& C : Cases) {
        Query.SetSQL(C.Sql);
        const std::string M = MessageOf([&] { C.Open ? Query.Open() : Query.ExecSQL(); });
        EXPECT_EQ(M.rfind("Query1: Der SQL-Text enthält ein Nullzeichen (U+0000) in ", 0), 0u) << M;
        EXPECT_NE(M.find(C.Place), std::string::npos) << M;
        EXPECT_FALSE(Query.Active());
    }
    EXPECT_EQ(MessageOf([&] { Session.Database("DBKL").Connection().Prepare("select 1\0; x"s); }),
              "Der SQL-Text enthält ein Nullzeichen (U+0000)");
    Query.SetSQL("select name from " + Table + " where name = 'x'");
    Query.Open();
    EXPECT_EQ(Query.RecordCount(), 3);
}

// The console never supplies values, so a parameter the engine still sees would be NULL.
TEST_P(QueryTest, EngineParametersRefusedWithTheirEngineName) {
    const bool Pg = GetParam() == TEngine::Postgres;
    Exec("insert into " + Table + " values (1, 'eins')");
    struct Case {
        std::string Sql;
        bool Open;
        const char* Name;
    };
    std::vector<Case> Cases;
    if (IsOdbc(GetParam())) {
        // ODBC knows only "?"; the servers' own forms are their syntax errors or variables.
        Cases = {{"update " + Table + " set name = ?", false, "?"},
                 {"select * from " + Table + " where id = ? and name = ?", true, "?"}};
    } else if (Pg) {
        Cases = {{"update " + Table + " set name = $1", false, "$1"},
                 {"select $1", true, "$1"},
                 {"select * from " + Table + " where id = $2", true, "$1"}};
    } else {
        Cases = {{"UPDATE " + Table + " SET name = @neu", false, "@neu"},
                 {"update " + Table + " set name = ?", false, "?"},
                 {"update " + Table + " set name = ?5", false, "?5"},
                 {"update " + Table + " set name = $v", false, "$v"},
                 {"update " + Table + " set name = ::v", false, ":v"},
                 {"select * from " + Table + " where id = ?", true, "?"}};
    }
    for (const auto& C : Cases) {
        Query.SetSQL(C.Sql);
        EXPECT_EQ(MessageOf([&] { C.Open ? Query.Open() : Query.ExecSQL(); }),
                  std::string("Query1: Fehlender Wert für Parameter '") + C.Name + "'")
            << C.Sql;
        EXPECT_FALSE(Query.Active());
    }
    Query.SetSQL("select name from " + Table);
    Query.Open();
    EXPECT_EQ(Query.Result()->DisplayText(0, 0), "eins");
}

TEST_P(QueryTest, MoreThanOneStatementDecidedBeforeTheRestIsPrepared) {
    if (GetParam() == TEngine::Postgres) GTEST_SKIP() << "the server refuses it in one piece";
    struct Case {
        const char* Sql;
        bool Refused;
    } const Cases[] = {
        {"CREATE TABLE u(a); INSERT INTO u VALUES (1)", true},
        {"create table u(a);\r\n-- zwei\r\ninsert into u values (1)\r\n", true},
        {"create table u(a); /* x */ nonsense", true},
        {"select 1 ; ;\r\n-- Ende\r\n/* a */\r\n", false},
        {"select 1; /* bis zum Ende", false},
    };
    for (const auto& C : Cases) {
        Query.SetSQL(C.Sql);
        const std::string M = MessageOf([&] { Query.ExecSQL(); });
        if (C.Refused)
            EXPECT_EQ(M, "Der SQL-Text enthält mehr als eine Anweisung; es wird immer nur eine "
                         "ausgeführt")
                << C.Sql;
        else
            EXPECT_EQ(M, "(no failure)") << C.Sql;
    }
    if (GetParam() != TEngine::SQLite && GetParam() != TEngine::OdbcSQLite) return;
    Query.SetSQL("select count(*) from sqlite_master where name = 'u'");
    Query.Open();
    EXPECT_EQ(Query.Result()->DisplayText(0, 0), "0");
}

TEST_P(QueryTest, CopyEndsAtOnceAndTheConnectionStaysUsable) {
    if (GetParam() != TEngine::Postgres) GTEST_SKIP() << "COPY is PostgreSQL's";
    Exec("insert into " + Table + " select g, 'x' from generate_series(1, 50000) g");
    const std::string Refused =
        "COPY mit STDIN oder STDOUT wird nicht unterstützt: die Konsole überträgt keine COPY-Daten";
    for (const std::string& Sql :
         std::vector<std::string>{"copy " + Table + " to stdout", "copy " + Table + " from stdin",
                                  "COPY (select 1) TO STDOUT WITH (FORMAT csv)"}) {
        Query.SetSQL(Sql);
        EXPECT_EQ(MessageOf([&] { Query.ExecSQL(); }), Refused) << Sql;
        EXPECT_EQ(MessageOf([&] { Query.Open(); }), Refused) << Sql;
        EXPECT_EQ(Count(), 50000) << Sql;
    }
    EXPECT_EQ(Connects, 0);
}

TEST_P(QueryTest, FloatsShowInPositionalNotation) {
    // MariaDB's FLOAT has single precision.
    Exec("create table " + Table +
         (GetParam() == TEngine::OdbcMariaDB ? "_f (f double)" : "_f (f float)"));
    for (const char* V : {"500000.0", "0.1", "1234.5", "1e15", "0.00001"})
        Exec("insert into " + Table + "_f values (" + V + ")");
    Query.SetSQL("select f from " + Table + "_f order by f");
    Query.Open();
    const TResultSet& R = *Query.Result();
    const char* const Expected[] = {"1e-05", "0.1", "1234.5", "500000", "1e+15"};
    ASSERT_EQ(R.RowCount(), 5);
    for (int Row = 0; Row < 5; ++Row) EXPECT_EQ(R.DisplayText(Row, 0), Expected[Row]);
    Exec("drop table " + Table + "_f");
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryTest,
                         ::testing::Values(TEngine::SQLite, TEngine::Postgres, TEngine::OdbcSQLite,
                                           TEngine::OdbcPostgres, TEngine::OdbcMariaDB),
                         [](const auto& Info) { return EngineName(Info.param); });

} // namespace
