#include "odbc/OdbcEngine.h"
#include "DBErrors.h"
#include "Database.h"
#include "Exceptions.h"
#include "PlatformTexts.h"
#include "Query.h"
#include "ScriptedWaiter.h"
#include "SilentServer.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>

namespace {

using namespace std::string_literals;

// The ODBC engine against each driver: what the drivers do differently is in the tables.
class OdbcEngineTest : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        if (const std::string Why = MissingServer(GetParam()); !Why.empty()) GTEST_SKIP() << Why;
        Alias.Write(AliasSection(GetParam(), Alias.Dir));
    }

    void Exec(const std::string& Sql) {
        Query.SetSQL(Sql);
        Query.ExecSQL();
    }
    const TResultSet& Open(const std::string& Sql) {
        Query.SetSQL(Sql);
        Query.Open();
        return *Query.Result();
    }
    std::string MessageOf(const std::string& Sql) {
        return ::MessageOf([&] { Open(Sql); });
    }

    TTempAlias Alias;
    TSession Session;
    TQuery Query{"Query1", &Session};
};

TEST_P(OdbcEngineTest, ValuesTypedFromTheColumnDescriptions) {
    struct TExpected {
        const char* Text;
        TValueType Type;
    };
    using V = TValueType;
    std::string Create, Insert;
    std::vector<TExpected> Expected;
    switch (GetParam()) {
    case TEngine::OdbcPostgres:
        Create = "create temporary table kl_types (i int, b bigint, f float8, d numeric(10,2), "
                 "dt date, ts timestamp, t varchar(50), bin bytea, n int, r real)";
        Insert = "insert into kl_types values (-7, 9007199254740993, 0.25, 12.50, '2024-02-29', "
                 "'2024-02-29 13:45:06.5', 'Grüße € 𝄞', decode('00ff41', 'hex'), null, 1.5)";
        Expected = {{"-7", V::Integer},
                    {"9007199254740993", V::Integer},
                    {"0.25", V::Float},
                    {"12.50", V::Text},
                    {"2024-02-29", V::Text},
                    {"2024-02-29 13:45:06.5", V::Text},
                    {"Grüße € 𝄞", V::Text},
                    {"\0\xff"
                     "A",
                     V::Blob},
                    {"", V::Null},
                    {"1.5", V::Float}};
        break;
    case TEngine::OdbcMariaDB:
        Create = "create temporary table kl_types (i int, b bigint, f double, d decimal(10,2), "
                 "dt date, ts datetime(3), t varchar(50), bin varbinary(10), n int, "
                 "u bigint unsigned)";
        Insert = "insert into kl_types values (-7, 9007199254740993, 0.25, 12.50, '2024-02-29', "
                 "'2024-02-29 13:45:06.5', 'Grüße € 𝄞', x'00ff41', null, 18446744073709551615)";
        Expected = {{"-7", V::Integer},
                    {"9007199254740993", V::Integer},
                    {"0.25", V::Float},
                    {"12.50", V::Text},
                    {"2024-02-29", V::Text},
                    {"2024-02-29 13:45:06.500", V::Text},
                    {"Grüße € 𝄞", V::Text},
                    {"\0\xff"
                     "A",
                     V::Blob},
                    {"", V::Null},
                    {"18446744073709551615", V::Text}};
        break;
    default:
        Create = "create temp table kl_types (i integer, b bigint, f double, d numeric(10,2), "
                 "dt date, ts timestamp, t varchar(50), bin blob, n integer)";
        Insert = "insert into kl_types values (-7, 9007199254740993, 0.25, 12.50, '2024-02-29', "
                 "'2024-02-29 13:45:06.5', 'Grüße € 𝄞', x'00ff41', null)";
        // The driver describes NUMERIC as DOUBLE, as SQLite stores it.
        Expected = {{"-7", V::Integer},
                    {"9007199254740993", V::Integer},
                    {"0.25", V::Float},
                    {"12.5", V::Float},
                    {"2024-02-29", V::Text},
                    {"2024-02-29 13:45:06.5", V::Text},
                    {"Grüße € 𝄞", V::Text},
                    {"\0\xff"
                     "A",
                     V::Blob},
                    {"", V::Null}};
    }
    Exec(Create);
    Exec(Insert);
    const TResultSet& R = Open("select * from kl_types");
    ASSERT_EQ(R.RowCount(), 1);
    ASSERT_EQ(R.FieldCount(), int(Expected.size()));
    EXPECT_EQ(R.FieldName(6), "t");
    for (int F = 0; F < R.FieldCount(); ++F) {
        const TExpected& E = Expected[size_t(F)];
        const TValue Value = R.Value(0, F);
        EXPECT_EQ(Value.Type, E.Type) << R.FieldName(F);
        if (E.Type == V::Blob)
            EXPECT_EQ(Value.Bytes, std::string_view(E.Text, 3)) << R.FieldName(F);
        else
            EXPECT_EQ(R.DisplayText(0, F), E.Text) << R.FieldName(F);
    }
}

// Values as stored (SQLite keeps any value in any column) or as the server writes them, never
// as the driver's description or a C structure would have them.
TEST_P(OdbcEngineTest, ValuesAsStoredAndAsTheServerWritesThem) {
    using V = TValueType;
    struct TCell {
        const char* Text;
        TValueType Type;
    };
    std::string Sql;
    std::vector<std::vector<TCell>> Expected;
    switch (GetParam()) {
    case TEngine::OdbcSQLite:
        Exec("create temp table kl_stored (i integer, r real, d date, b blob)");
        Exec("insert into kl_stored values ('abc', 'n/a', 'gestern', 'Text im Blob'), "
             "(1.75, 2, '2024-01-01', x'00ff41'), (7, 1.5, 3, 'X''00''')");
        Sql = "select i, r, d, b from kl_stored order by rowid";
        Expected = {
            {{"abc", V::Text}, {"n/a", V::Text}, {"gestern", V::Text}, {"Text im Blob", V::Text}},
            {{"1.75", V::Float},
             {"2", V::Float},
             {"2024-01-01", V::Text},
             {"(BLOB, 3 Bytes)", V::Blob}},
            // The driver spells a blob as X'..': a text spelt so reads as that blob.
            {{"7", V::Integer},
             {"1.5", V::Float},
             {"3", V::Integer},
             {"(BLOB, 1 Bytes)", V::Blob}}};
        {
            const TResultSet& Count = Open("select count(*) from kl_stored");
            EXPECT_EQ(Count.Value(0, 0).Type, V::Integer);
            EXPECT_EQ(Count.DisplayText(0, 0), "3");
        }
        break;
    case TEngine::OdbcPostgres:
        Sql = "select cast(0.1 as real), cast(1.5 as money), "
              "cast('-92233720368547758.08' as money), "
              "cast(cast('-92233720368547758.08' as money) as text), cast(2.25 as numeric)";
        Expected = {{{"0.1", V::Float},
                     {"$1.50", V::Text},
                     {"-$92,233,720,368,547,758.08", V::Text},
                     {"-$92,233,720,368,547,758.08", V::Text},
                     {"2.25", V::Text}}};
        break;
    case TEngine::OdbcMariaDB:
        Exec("set sql_mode = ''");
        Exec("create temporary table kl_zero (d date not null, t datetime not null, f float)");
        Exec("insert into kl_zero values ('0000-00-00', '0000-00-00 00:00:00', 0.1)");
        Sql = "select d, t, f, cast(0.1 as float) from kl_zero";
        Expected = {{{"0000-00-00", V::Text},
                     {"0000-00-00 00:00:00", V::Text},
                     {"0.1", V::Float},
                     {"0.1", V::Float}}};
        break;
    default: break;
    }
    const TResultSet& R = Open(Sql);
    ASSERT_EQ(R.RowCount(), int64_t(Expected.size()));
    for (size_t Row = 0; Row < Expected.size(); ++Row) {
        ASSERT_EQ(R.FieldCount(), int(Expected[Row].size()));
        for (int F = 0; F < R.FieldCount(); ++F) {
            const TCell& E = Expected[Row][size_t(F)];
            EXPECT_EQ(R.Value(int64_t(Row), F).Type, E.Type) << "row " << Row << " field " << F;
            EXPECT_EQ(R.DisplayText(int64_t(Row), F), E.Text) << "row " << Row << " field " << F;
        }
    }
}

// A described size is a hint: the PostgreSQL driver describes an unbounded varchar as 255
// characters, and values longer than that still arrive whole, in bound blocks, wherever they
// fall in a block.
TEST_P(OdbcEngineTest, ValuesLongerThanTheirDescriptionArriveWhole) {
    if (GetParam() == TEngine::OdbcSQLite) GTEST_SKIP() << "read value by value";
    const bool Maria = GetParam() == TEngine::OdbcMariaDB;
    Exec(Maria ? "create temporary table kl_wide (id integer, v varchar(2000))"
               : "create temporary table kl_wide (id integer, v varchar)");
    Exec(Maria ? "insert into kl_wide select seq, if(seq % 97 = 5, repeat('ä€x', 600), "
                 "concat('v', seq)) from seq_1_to_600"
               : "insert into kl_wide select i, case when i % 97 = 5 then repeat('ä€x', 600) "
                 "else 'v' || i end from generate_series(1, 600) i");
    const TResultSet& R = Open("select id, v from kl_wide order by id");
    ASSERT_EQ(R.RowCount(), 600);
    std::string Long;
    for (int I = 0; I < 600; ++I) Long += "ä€x";
    for (int64_t Row = 0; Row < 600; ++Row) {
        const int64_t Id = Row + 1;
        ASSERT_EQ(R.Value(Row, 0).Integer, Id);
        const std::string Expected = Id % 97 == 5 ? Long : "v" + std::to_string(Id);
        ASSERT_TRUE(R.DisplayText(Row, 1) == Expected) << "row " << Row;
    }
}

// Values never depend on the C library's locale, which the window sets from the environment.
TEST_P(OdbcEngineTest, ValuesWhateverTheLocale) {
    if (GetParam() != TEngine::OdbcPostgres) GTEST_SKIP() << "the PostgreSQL driver";
    // The locale is built here, so the test needs no locale installed on the machine.
    const std::string Dir = Alias.Dir + "/locale";
    std::filesystem::create_directories(Dir);
    // Its exit status counts warnings about the locale's sources, so the result is what counts.
    (void)std::system(
        ("localedef -i de_DE -f UTF-8 " + Dir + "/de_DE.UTF-8 >/dev/null 2>&1").c_str());
    setenv("LOCPATH", Dir.c_str(), 1);
    struct TRestore {
        ~TRestore() {
            std::setlocale(LC_ALL, "C");
            unsetenv("LOCPATH");
        }
    } Restore;
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    TSession S;
    TQuery Q("Query1", &S);
    Q.SetSQL("select cast(2.25 as numeric), cast(0.5 as float8), cast(0.25 as real), 'ä'");
    Q.Open();
    const TResultSet& R = *Q.Result();
    EXPECT_EQ(R.DisplayText(0, 0), "2.25");
    EXPECT_EQ(R.DisplayText(0, 1), "0.5");
    EXPECT_EQ(R.DisplayText(0, 2), "0.25");
    EXPECT_EQ(R.DisplayText(0, 3), "ä");
}

TEST_P(OdbcEngineTest, LongValuesArriveWholeAndEmptyResultsKeepTheirFields) {
    // 120,000 characters, 240,000 bytes of UTF-8 with a three-byte character in every three,
    // so the driver's parts end inside a character's UTF-16 or UTF-8 form.
    std::string Text;
    for (int I = 0; I < 40000; ++I) Text += "ä€x";
    std::string Sql;
    if (GetParam() == TEngine::OdbcSQLite) {
        // The driver types columns by their declaration, expressions as text.
        Exec("create temp table kl_long (long_text text, long_blob blob)");
        Exec("insert into kl_long select replace(hex(zeroblob(40000)), '00', 'ä€x'), "
             "zeroblob(100000)");
        Sql = "select * from kl_long";
    } else if (GetParam() == TEngine::OdbcMariaDB)
        Sql = "select repeat('ä€x', 40000) as long_text, unhex(repeat('00FF', 50000)) as long_blob";
    else
        Sql = "select repeat('ä€x', 40000) as long_text, "
              "decode(repeat('00ff', 50000), 'hex') as long_blob";
    const TResultSet& R = Open(Sql);
    ASSERT_EQ(R.RowCount(), 1);
    EXPECT_EQ(R.Value(0, 0).Bytes.size(), Text.size());
    EXPECT_TRUE(R.Value(0, 0).Bytes == Text);
    ASSERT_EQ(R.Value(0, 1).Type, TValueType::Blob);
    std::string Blob;
    for (int I = 0; I < 50000; ++I) Blob += GetParam() == TEngine::OdbcSQLite ? "\0\0"s : "\0\xff"s;
    EXPECT_TRUE(R.Value(0, 1).Bytes == Blob);

    // Digits beyond the precision a driver describes for an unconstrained NUMERIC.
    if (GetParam() != TEngine::OdbcSQLite) {
        const bool Maria = GetParam() == TEngine::OdbcMariaDB;
        const std::string Nines(Maria ? 65 : 100, '9');
        const TResultSet& D = Open(Maria ? "select cast('" + Nines + "' as decimal(65,0)), 1"
                                         : "select cast('" + Nines + "' as numeric), 1");
        EXPECT_EQ(D.DisplayText(0, 0), Nines);
    }

    const TResultSet& Empty = Open("select 1 as a, 'x' as b from (select 1 as z) q where 1 = 0");
    EXPECT_EQ(Empty.RowCount(), 0);
    EXPECT_EQ(Query.RecordCount(), 0);
    EXPECT_EQ(Empty.FieldCount(), 2);
}

TEST_P(OdbcEngineTest, RefusalsBeforeAnythingRunsAndTheDriversMessages) {
    Exec("create temporary table kl_once (id integer)");
    struct Case {
        std::string Sql;
        const char* Expected;
    } const Cases[] = {
        {"insert into kl_once values (1); insert into kl_once values (2)",
         "mehr als eine Anweisung"},
        {std::string("delete from kl_once\0 where id = 2", 33),
         "Nullzeichen (U+0000) in Zeile 1, Spalte 20"},
        {"insert into kl_once values (?)", "Fehlender Wert für Parameter '?'"},
        {"select * from kl_no_such_table", "kl_no_such_table"},
    };
    for (const auto& C : Cases) {
        Query.SetSQL(C.Sql);
        std::string Message = "(no failure)";
        try {
            Query.ExecSQL();
        } catch (const std::exception& E) {
            Message = E.what();
        }
        EXPECT_NE(Message.find(C.Expected), std::string::npos) << C.Sql << ": " << Message;
    }
    EXPECT_EQ(Open("select count(*) from kl_once").DisplayText(0, 0), "0");

    // The driver's native code is the error's code.
    if (GetParam() == TEngine::OdbcMariaDB) {
        try {
            Open("select * from kl_no_such_table");
        } catch (const EDBEngineError& E) {
            EXPECT_EQ(E.Code(), 1146); // ER_NO_SUCH_TABLE
        }
    }
}

// Rows a statement returns that its driver did not describe beforehand (MariaDB's RETURNING
// and a procedure that selects) are shown, and the statement runs once.
TEST_P(OdbcEngineTest, RowsReturnedByAStatementAreShown) {
    // The PostgreSQL driver describes them beforehand.
    if (GetParam() == TEngine::OdbcPostgres) GTEST_SKIP() << "described beforehand";
    Exec("create temporary table kl_ret (id integer, t varchar(10))");
    if (GetParam() == TEngine::OdbcSQLite) {
        // SQLite's driver steps a RETURNING through and drops its rows: asked for them, the
        // statement is refused before it runs; run as a statement, it runs.
        EXPECT_NE(MessageOf("insert into kl_ret values (1, 'a') returning id").find("RETURNING"),
                  std::string::npos);
        EXPECT_EQ(Open("select count(*) from kl_ret").DisplayText(0, 0), "0");
        Exec("insert into kl_ret values (1, 'a') returning id");
        EXPECT_EQ(Open("select count(*) from kl_ret").DisplayText(0, 0), "1");
        EXPECT_EQ(Open("select 'returning' as t").DisplayText(0, 0), "returning");
        return;
    }
    Exec("drop procedure if exists kl_pick");
    Exec("create procedure kl_pick() select id, t from kl_ret order by id");
    struct Case {
        const char* Sql;
        std::vector<std::string> Fields;
        std::vector<std::string> Ids;
        int Count; // rows in the table afterwards
    } const Cases[] = {
        {"insert into kl_ret values (1, 'a'), (2, 'b') returning id, t",
         {"id", "t"},
         {"1", "2"},
         2},
        {"delete from kl_ret where id = 1 returning id", {"id"}, {"1"}, 1},
        {"insert into kl_ret select id + 10, t from kl_ret returning id", {"id"}, {"12"}, 2},
        {"call kl_pick()", {"id", "t"}, {"2", "12"}, 2},
    };
    for (const Case& C : Cases) {
        const TResultSet& R = Open(C.Sql);
        EXPECT_EQ(R.FieldNames(), C.Fields) << C.Sql;
        EXPECT_EQ(Query.RecordCount(), int64_t(C.Ids.size())) << C.Sql;
        for (int64_t Row = 0; Row < R.RowCount() && Row < int64_t(C.Ids.size()); ++Row)
            EXPECT_EQ(R.DisplayText(Row, 0), C.Ids[size_t(Row)]) << C.Sql;
        EXPECT_EQ(Open("select count(*) from kl_ret").DisplayText(0, 0), std::to_string(C.Count))
            << C.Sql;
    }
    // A statement that returns nothing still fails the open, after it ran once.
    EXPECT_NE(MessageOf("insert into kl_ret values (3, 'c')").find("Cursor-Handle"),
              std::string::npos);
    EXPECT_EQ(Open("select count(*) from kl_ret where id = 3").DisplayText(0, 0), "1");
    Exec("drop procedure kl_pick");
}

// A compound body is one statement in the dialect's own grammar: SQLite's trigger and
// MariaDB's procedure, trigger and anonymous block run, and their inner statements take effect.
TEST_P(OdbcEngineTest, CompoundBodiesAreOneStatement) {
    if (GetParam() == TEngine::OdbcPostgres) GTEST_SKIP() << "bodies are quoted there";
    const bool Maria = GetParam() == TEngine::OdbcMariaDB;
    // MariaDB has no triggers on temporary tables.
    Exec(Maria ? "create or replace table kl_body (id integer, note varchar(20))"
               : "create temporary table kl_body (id integer, note varchar(20))");
    if (Maria) {
        Exec("drop table if exists kl_body_log");
        Exec("create table kl_body_log (id integer)");
        Exec("create or replace trigger kl_body_trg before insert on kl_body for each row "
             "begin set new.note = 'Trigger'; insert into kl_body_log values (new.id); end");
        Exec("create or replace procedure kl_body_add(n integer) begin declare i integer "
             "default 0; while i < n do set i = i + 1; insert into kl_body values (i, null); "
             "end while; end");
        Exec("call kl_body_add(3)");
        Exec("begin not atomic insert into kl_body values (10, null); "
             "insert into kl_body values (11, null); end");
    } else {
        Exec("create table if not exists kl_body_log (id integer)");
        Exec("delete from kl_body_log");
        Exec("create temp trigger kl_body_trg after insert on kl_body begin "
             "update kl_body set note = 'Trigger' where id = new.id; "
             "insert into kl_body_log values (new.id); end");
        for (const char* Id : {"1", "2", "3", "10", "11"})
            Exec(std::string("insert into kl_body values (") + Id + ", null)");
    }
    EXPECT_EQ(Open("select count(*), min(note), max(note) from kl_body").DisplayText(0, 0), "5");
    EXPECT_EQ(Query.Result()->DisplayText(0, 1), "Trigger");
    EXPECT_EQ(Open("select count(*) from kl_body_log").DisplayText(0, 0), "5");
    // A statement after the body is still a second statement.
    EXPECT_NE(MessageOf(Maria ? "create or replace procedure kl_body_x() begin select 1; end; "
                                "delete from kl_body"
                              : "create temp trigger kl_body_x after delete on kl_body begin "
                                "select 1; end; delete from kl_body")
                  .find("mehr als eine Anweisung"),
              std::string::npos);
    EXPECT_EQ(Open("select count(*) from kl_body").DisplayText(0, 0), "5");
    Exec("drop table kl_body_log");
    if (Maria) {
        Exec("drop procedure kl_body_add");
        Exec("drop table kl_body");
    }
}

// A session setting changes how backslashes in string literals read; under no setting may a
// second statement slip past the one-statement check, since the drivers run them all.
TEST_P(OdbcEngineTest, NoSettingOfTheLiteralsHidesASecondStatement) {
    if (GetParam() == TEngine::OdbcSQLite) GTEST_SKIP() << "no such settings";
    const bool Maria = GetParam() == TEngine::OdbcMariaDB;
    Exec("create temporary table kl_keep (id integer)");
    Exec("insert into kl_keep values (1)");
    const std::vector<std::string> Settings =
        Maria
            ? std::vector<std::string>{"set sql_mode = ''", "set sql_mode = 'NO_BACKSLASH_ESCAPES'",
                                       "set sql_mode = 'ANSI_QUOTES'"}
            : std::vector<std::string>{"set standard_conforming_strings = on",
                                       "set standard_conforming_strings = off"};
    const char* const Texts[] = {
        "SELECT 'a\\''; DELETE FROM kl_keep; --'",
        "SELECT 'a\\'; DELETE FROM kl_keep; -- '",
        "SELECT \"a\\\"; DELETE FROM kl_keep; -- \"",
    };
    for (const std::string& Setting : Settings) {
        Exec(Setting);
        for (const char* Sql : Texts) {
            EXPECT_NE(MessageOf(Sql).find("mehr als eine Anweisung"), std::string::npos)
                << Setting << ": " << Sql;
            EXPECT_EQ(Open("select count(*) from kl_keep").DisplayText(0, 0), "1")
                << Setting << ": " << Sql;
        }
    }
}

// Drivers hand text over in UTF-8 or UTF-16 depending on the locale (PostgreSQL) or the
// connection's character set (MariaDB); whichever the engine reads, umlauts, "€" and characters
// outside the BMP arrive intact, in bound blocks (varchar) and value by value (text).
TEST_P(OdbcEngineTest, TextIntactWhateverTheLocaleAndCharacterSet) {
    const bool Maria = GetParam() == TEngine::OdbcMariaDB;
    struct Case {
        const char* Locale;
        const char* Extra; // added to the connection
        const char* Text;
    } const Cases[] = {
        {"C", "", "Grüße € 𝄞"},
        {"C.UTF-8", "", "Grüße € 𝄞"},
        // A Latin-1 connection (its "€" is spelt out by the driver): only its own letters.
        {"C.UTF-8", ";CHARSET=latin1", "Grüße"},
    };
    // The PostgreSQL driver reads the environment's locale too, where the process's names no
    // character set.
    struct TRestore {
        std::optional<std::string> Env = [] {
            const char* V = std::getenv("LC_ALL");
            return V ? std::optional<std::string>(V) : std::nullopt;
        }();
        ~TRestore() {
            if (Env)
                setenv("LC_ALL", Env->c_str(), 1);
            else
                unsetenv("LC_ALL");
            std::setlocale(LC_ALL, "C");
        }
    } Restore;
    for (const Case& C : Cases) {
        if (*C.Extra && !Maria) continue;
        setenv("LC_ALL", C.Locale, 1);
        ASSERT_NE(std::setlocale(LC_ALL, C.Locale), nullptr) << C.Locale;
        TTempAlias Own; // connects under the locale
        std::string Section = AliasSection(GetParam(), Own.Dir);
        if (*C.Extra)
            Section = "[DBKL]\nDRIVER=ODBC\nCONNECTION=DSN=" + Env("KL_TEST_MARIADB_DSN") +
                      C.Extra + "\n";
        Own.Write(Section);
        TSession S;
        TQuery Q("Query1", &S);
        const std::string Text = C.Text;
        std::string Long;
        for (int I = 0; I < 3000; ++I) Long += Text;
        Q.SetSQL("create temporary table kl_text (v varchar(50), t text)");
        Q.ExecSQL();
        Q.SetSQL("insert into kl_text values ('" + Text + "', '" + Long + "')");
        Q.ExecSQL();
        Q.SetSQL("select v, t from kl_text");
        Q.Open();
        const TResultSet& R = *Q.Result();
        ASSERT_EQ(R.RowCount(), 1) << C.Locale << C.Extra;
        EXPECT_EQ(R.DisplayText(0, 0), Text) << C.Locale << C.Extra;
        EXPECT_TRUE(R.DisplayText(0, 1) == Long) << C.Locale << C.Extra;
    }
    setenv("KLDB_ALIASES", Alias.File.c_str(), 1);
}

// A statement with side effects runs exactly once, whichever way the PostgreSQL driver is set
// to prepare and execute (its statements are described first and then run on their own).
TEST_P(OdbcEngineTest, StatementsRunOnceWhateverTheDriverSettings) {
    if (GetParam() != TEngine::OdbcPostgres) GTEST_SKIP() << "PostgreSQL driver settings";
    for (const std::string Extra :
         {"", ";UseServerSidePrepare=0", ";Parse=1", ";UseDeclareFetch=1;Fetch=100"}) {
        TTempAlias Own;
        std::string Section = AliasSection(GetParam(), Own.Dir);
        Section.insert(Section.size() - 1, Extra); // before the closing line break
        Own.Write(Section);
        TSession S;
        TQuery Q("Query1", &S);
        auto Run = [&](const std::string& Sql, bool Open) {
            Q.SetSQL(Sql);
            Open ? Q.Open() : Q.ExecSQL();
        };
        Run("create temporary table kl_once (id integer)", false);
        Run("insert into kl_once select i from generate_series(1, 300) i returning id", true);
        EXPECT_EQ(Q.RecordCount(), 300) << Extra;
        Run("insert into kl_once values (0)", false);
        // The driver's cursors (UseDeclareFetch) refuse this form.
        const bool Cte = Extra.find("UseDeclareFetch") == std::string::npos;
        if (Cte) {
            Run("with x as (insert into kl_once values (-1) returning id) select * from x", true);
            EXPECT_EQ(Q.RecordCount(), 1) << Extra;
        }
        Run("select count(*) from kl_once", true);
        EXPECT_EQ(Q.Result()->Value(0, 0).Integer, Cte ? 302 : 301) << Extra;
    }
    setenv("KLDB_ALIASES", Alias.File.c_str(), 1);
}

// A table whose columns change between the description of a statement and its run: the run
// fails rather than put values under the wrong field names or types.
TEST_P(OdbcEngineTest, ColumnsChangedBetweenDescriptionAndRunFail) {
    // The MariaDB driver's own check leaves its connection out of step with the server.
    if (GetParam() != TEngine::OdbcPostgres) GTEST_SKIP() << "PostgreSQL driver";
    Exec("drop table if exists kl_shape");
    Exec("create table kl_shape (a integer, b varchar(10))");
    Exec("insert into kl_shape values (1, 'x')");
    auto Engine = ConnectOdbc(LoadAlias("DBKL"), nullptr);
    auto Stmt = Engine->Prepare("select * from kl_shape");
    ASSERT_EQ(Stmt->FieldNames(), (std::vector<std::string>{"a", "b"}));
    Exec("alter table kl_shape add column c integer");
    TResultSet Rows(Stmt->FieldNames());
    EXPECT_THROW(Stmt->Execute(&Rows), EDBEngineError);
    // The connection stays usable.
    auto Again = Engine->Prepare("select * from kl_shape");
    TResultSet Three(Again->FieldNames());
    Again->Execute(&Three);
    EXPECT_EQ(Three.RowCount(), 1);
    EXPECT_EQ(Three.FieldCount(), 3);
    Stmt.reset();
    Again.reset();
    Engine.reset();
    Exec("drop table kl_shape");
}

// A password holding the connection string's own characters, or characters whose low byte is
// one of them (the driver manager reads a wide string cut to low bytes), reaches the server
// unchanged and cannot change which driver, database, server or user is used; through the
// narrow and the wide PostgreSQL driver alike.
TEST_P(OdbcEngineTest, HostilePasswordLogsInAndChangesNothingElse) {
    if (GetParam() == TEngine::OdbcSQLite) GTEST_SKIP() << "no login";
    const bool Maria = GetParam() == TEngine::OdbcMariaDB;
    const std::string Marker = Alias.Dir + "/loaded";
    setenv("KL_TEST_LOAD_MARK", Marker.c_str(), 1);
    const std::string Library = KL_LOAD_MARKER_LIB;
    struct Case {
        std::string Password;
        bool Refused; // by the wide call's check, before anything connects
    };
    const std::vector<Case> Cases = {
        {"a;b", false},
        {"}", false},
        {"a}b", false},
        {"x};Database=template1;{", false},
        {"};PWD={", false},
        {"{", false},
        {"p=q", false},
        {" blank ", false},
        {"ä€", false},
        {"grüße€", false},
        {"xĻDatabaseĽtemplate1", false},
        {"xĻServerĽ127.0.0.2", false},
        {"xĻDriverĽ" + Library, false},
        {"x}};Driver=" + Library + ";{", false},
        // "Ž" (U+017D) reads as "}" there, so only a narrow driver can take it.
        {"xŽ;Driver=" + Library + ";Ż", true},
    };
    std::vector<std::string> Sections;
    const std::string Own = AliasSection(GetParam(), Alias.Dir, false) + "USER NAME = klh\n";
    Sections.push_back(Own);
    if (!Maria) {
        std::string Ansi = Own;
        Ansi.replace(Ansi.find("PostgreSQL Unicode"), 18, "PostgreSQL ANSI");
        Sections.push_back(Ansi);
    }
    std::string Secret;
    TTempAlias LoginAlias; // another file, another session: the admin one stays as it is
    for (const std::string& Section : Sections) {
        LoginAlias.Write(Section);
        const bool Narrow = Section.find("ANSI") != std::string::npos;
        for (const Case& C : Cases) {
            Secret = C.Password;
            std::string Quoted;
            for (const char Ch : Secret) Quoted += Ch == '\'' ? "''" : std::string(1, Ch);
            setenv("KLDB_ALIASES", Alias.File.c_str(), 1);
            if (Maria) {
                Exec("create or replace user 'klh'@'127.0.0.1' identified by '" + Quoted + "'");
                Exec("grant select on kl.* to 'klh'@'127.0.0.1'");
            } else {
                Exec("drop role if exists klh");
                Exec("create role klh login password '" + Quoted + "'");
            }

            setenv("KLDB_ALIASES", LoginAlias.File.c_str(), 1);
            TSession S;
            S.LoginPrompt = [&](const std::string&, std::string&, std::string& Pw) {
                Pw = Secret;
                return true;
            };
            TQuery Q("Query1", &S);
            Q.SetSQL(Maria ? "select current_user(), database(), @@port"
                           : "select current_user, current_database(), "
                             "host(inet_server_addr())");
            const std::string Name = (Narrow ? "narrow [" : "wide [") + Secret + "]";
            try {
                Q.Open();
                EXPECT_FALSE(C.Refused && !Narrow) << Name << " logged in";
            } catch (const std::exception& E) {
                const std::string Message = E.what();
                // The MariaDB driver trims blanks at the edges even of a braced value: the login
                // is refused, nothing else changes.
                const bool Trimmed = Maria && Secret.front() == ' ';
                if (C.Refused && !Narrow)
                    EXPECT_NE(Message.find("'}'"), std::string::npos) << Name << ": " << Message;
                else if (!Trimmed)
                    ADD_FAILURE() << Name << ": " << Message;
                EXPECT_EQ(Message.find(Secret), std::string::npos) << Message;
                EXPECT_FALSE(std::filesystem::exists(Marker)) << Name;
                continue;
            }
            const TResultSet& R = *Q.Result();
            EXPECT_EQ(R.DisplayText(0, 0), Maria ? "klh@127.0.0.1" : "klh") << Name;
            EXPECT_EQ(R.DisplayText(0, 1), Maria ? "kl" : PgPart("dbname")) << Name;
            if (!Maria) {
                EXPECT_EQ(R.DisplayText(0, 2), "127.0.0.1") << Name;
            }
            EXPECT_FALSE(std::filesystem::exists(Marker)) << Name;
        }
    }
    unsetenv("KL_TEST_LOAD_MARK");
    setenv("KLDB_ALIASES", Alias.File.c_str(), 1);
    Exec(Maria ? "drop user 'klh'@'127.0.0.1'" : "drop role klh");
}

// Connecting is part of the command: through each driver, Esc ends a connect to a server that
// accepted and never answers, long before the login timeout, and the next command connects
// again, to a real server once the alias names one.
TEST(OdbcConnect, EscEndsAConnectToASilentServer) {
    using namespace std::chrono_literals;
    struct Case {
        const char* Driver;
        TEngine Real;
    } const Cases[] = {
        {"MariaDB Unicode", TEngine::OdbcMariaDB},
        {"PostgreSQL Unicode", TEngine::OdbcPostgres},
        {"PostgreSQL ANSI", TEngine::OdbcPostgres}, // the narrow call
    };
    for (const Case& C : Cases) {
        TSilentServer Server;
        TTempAlias Alias;
        Alias.Write("[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver={"s + C.Driver +
                    "};Server=127.0.0.1;Port=" + std::to_string(Server.Port) + ";Database=kl\n");
        TSession Session;
        TQuery Query("Query1", &Session);
        Query.SetSQL("select 1");
        {
            const TScriptedWaiter Waiter(300ms, 5s);
            for (int Command = 1; Command <= 2; ++Command) {
                const int Turns = Waiter.Turns;
                const auto Start = std::chrono::steady_clock::now();
                EXPECT_EQ(MessageOf([&] { Query.Open(); }), SCommandCancelled)
                    << C.Driver << ", command " << Command;
                EXPECT_LT(std::chrono::steady_clock::now() - Start, 2s)
                    << C.Driver << ", command " << Command;
                EXPECT_GT(Waiter.Turns - Turns, 10)
                    << C.Driver << ", command " << Command << ": no turns while connecting";
            }
        }
        // The abandoned connects end once the server goes; none may outlive the test.
        Server.Close();
        EXPECT_TRUE(OdbcConnectsFinished(30s)) << C.Driver;
        if (!MissingServer(C.Real).empty()) continue;
        std::string Section = AliasSection(C.Real, Alias.Dir);
        if (C.Real == TEngine::OdbcPostgres)
            Section.replace(Section.find("PostgreSQL Unicode"), 18, C.Driver);
        Alias.Write(Section);
        EXPECT_EQ(MessageOf([&] { Query.Open(); }), "(no failure)") << C.Driver;
    }
}

// A driver that does not keep the login timeout for a server that accepted and never answers
// (MariaDB's waits for the greeting for good) still fails the command soon after it.
TEST(OdbcConnect, ASilentServerFailsTheConnectAfterTheLoginTimeout) {
    using namespace std::chrono_literals;
    TSilentServer Server;
    TTempAlias Alias;
    Alias.Write("[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver={MariaDB Unicode};Server=127.0.0.1;Port=" +
                std::to_string(Server.Port) + "\n");
    const auto Start = std::chrono::steady_clock::now();
    auto Result = std::async(std::launch::async, [] {
        TSession Session;
        TQuery Query("Query1", &Session);
        Query.SetSQL("select 1");
        return MessageOf([&] { Query.Open(); });
    });
    if (Result.wait_for(40s) != std::future_status::ready) {
        ADD_FAILURE() << "still connecting after 40 s";
        Server.Close();
    }
    EXPECT_EQ(Result.get(), Format(SLoginNotAnswered, "15"));
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 15s);
    Server.Close();
    EXPECT_TRUE(OdbcConnectsFinished(30s));
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcEngineTest,
                         ::testing::Values(TEngine::OdbcSQLite, TEngine::OdbcPostgres,
                                           TEngine::OdbcMariaDB),
                         [](const auto& Info) { return EngineName(Info.param); });

} // namespace
