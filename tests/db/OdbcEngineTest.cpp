#include "DBErrors.h"
#include "Database.h"
#include "Query.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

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
                    {"2024-02-29 13:45:06.5", V::Text},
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

// A password holding the connection string's own characters reaches the server unchanged and
// cannot change which database or user is used.
TEST_P(OdbcEngineTest, HostilePasswordLogsInAndChangesNothingElse) {
    if (GetParam() == TEngine::OdbcSQLite) GTEST_SKIP() << "no login";
    const bool Maria = GetParam() == TEngine::OdbcMariaDB;
    const char* const Passwords[] = {
        "a;b", "}", "a}b", "x};Database=template1;{", "};PWD={", "{", "p=q", " blank ", "ä€"};
    std::string Secret;
    Session.LoginPrompt = [&](const std::string&, std::string&, std::string& Pw) {
        Pw = Secret;
        return true;
    };
    TTempAlias LoginAlias; // another file, another session: the admin one stays as it is
    LoginAlias.Write(AliasSection(GetParam(), LoginAlias.Dir, false) + "USER NAME = klh\n");
    for (const char* P : Passwords) {
        Secret = P;
        std::string Quoted;
        for (const char C : Secret) Quoted += C == '\'' ? "''" : std::string(1, C);
        setenv("KLDB_ALIASES", Alias.File.c_str(), 1);
        if (Maria) {
            Exec("create or replace user 'klh'@'127.0.0.1' identified by '" + Quoted + "'");
            Exec("grant select on kl.* to 'klh'@'127.0.0.1'");
        } else {
            Exec("drop role if exists klh");
            Exec("create role klh login password '" + Quoted + "'");
        }

        setenv("KLDB_ALIASES", LoginAlias.File.c_str(), 1);
        TSession Own;
        Own.LoginPrompt = Session.LoginPrompt;
        TQuery Q("Query1", &Own);
        Q.SetSQL(Maria ? "select current_user(), database()"
                       : "select current_user, current_database()");
        try {
            Q.Open();
        } catch (const std::exception& E) {
            // The MariaDB driver trims blanks at the edges even of a braced value: the login is
            // refused, nothing else changes.
            const bool Trimmed = Maria && Secret.front() == ' ';
            if (!Trimmed) ADD_FAILURE() << "[" << P << "]: " << E.what();
            EXPECT_EQ(std::string(E.what()).find(Secret), std::string::npos) << E.what();
            continue;
        }
        const TResultSet& R = *Q.Result();
        EXPECT_EQ(R.DisplayText(0, 0), Maria ? "klh@127.0.0.1" : "klh") << P;
        EXPECT_EQ(R.DisplayText(0, 1), Maria ? "kl" : PgPart("dbname")) << P;
    }
    setenv("KLDB_ALIASES", Alias.File.c_str(), 1);
    Exec(Maria ? "drop user 'klh'@'127.0.0.1'" : "drop role klh");
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcEngineTest,
                         ::testing::Values(TEngine::OdbcSQLite, TEngine::OdbcPostgres,
                                           TEngine::OdbcMariaDB),
                         [](const auto& Info) { return EngineName(Info.param); });

} // namespace
