#include "DBErrors.h"
#include "Database.h"
#include "PlatformTexts.h"
#include "Query.h"
#include "ScriptedWaiter.h"
#include "SilentServer.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

namespace {

std::string MessageOfOpen(const std::string& ConnInfo) {
    TTempAlias Alias;
    Alias.Write("[DBKL]\nDRIVER = POSTGRES\nCONNECTION = " + ConnInfo + "\n");
    TSession Session;
    TQuery Query("Query1", &Session);
    Query.SetSQL("select 1");
    try {
        Query.Open();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "(no failure)";
}

// Connection texts are shown nowhere: libpq's own parse errors quote them, password and all.
TEST(PostgresConnect, MessagesNameTheAliasNeverTheConnectionText) {
    const char* const Texts[] = {
        "postgresql://anna:Geheim4711@[::1/kl",
        "postgresql://anna:Geheim4711@localhost/kl?sslmode=%zz",
        "postgresql://anna:Geheim4711@localhost/kl%00",
        "postgresql://anna:Geheim4711@localhost/kl",
        "host=localhost password=Geheim4711 dbname=kl",
        "host=localhost password='Geheim4711",
        "host=localhost Geheim4711",
    };
    for (const char* Text : Texts) {
        const std::string M = MessageOfOpen(Text);
        EXPECT_EQ(M.rfind("Alias 'DBKL': die Verbindungsangabe ", 0), 0u) << Text << "\n" << M;
        EXPECT_EQ(M.find("Geheim4711"), std::string::npos) << M;
        EXPECT_EQ(M.find("anna"), std::string::npos) << M;
    }
}

// A keyword libpq does not know, or a value it refuses, fails before the login is asked; the
// message names the keyword, never the value.
TEST(PostgresConnect, ARefusedKeywordIsNamedBeforeTheLogin) {
    struct Case {
        const char* ConnInfo;
        const char* Keyword;
    } const Cases[] = {
        {"host=127.0.0.1 dbname=kl load_balance_hosts=Geheim4711", "'load_balance_hosts'"},
        {"postgresql://127.0.0.1/kl?load_balance_hosts=Geheim4711", "'load_balance_hosts'"},
        {"host=127.0.0.1 dbname=kl sslmode=Geheim4711", "'sslmode'"},
        {"host=127.0.0.1 dbname=kl target_session_attrs=Geheim4711", "'target_session_attrs'"},
        {"postgresql://127.0.0.1/kl?target_session_attrs=Geheim4711", "'target_session_attrs'"},
    };
    for (const auto& C : Cases) {
        TTempAlias Alias;
        Alias.Write(std::string("[DBKL]\nDRIVER = POSTGRES\nUSER NAME = anna\nCONNECTION = ") +
                    C.ConnInfo + "\n");
        TSession Session;
        int Logins = 0;
        Session.LoginPrompt = [&](const std::string&, std::string&, std::string&) {
            ++Logins;
            return true;
        };
        TQuery Query("Query1", &Session);
        Query.SetSQL("select 1");
        const std::string M = MessageOf([&] { Query.Open(); });
        EXPECT_EQ(M.rfind("Alias 'DBKL': die Verbindungsangabe CONNECTION enthält ", 0), 0u)
            << C.ConnInfo << "\n"
            << M;
        EXPECT_NE(M.find(C.Keyword), std::string::npos) << C.ConnInfo << "\n" << M;
        EXPECT_EQ(M.find("Geheim4711"), std::string::npos) << M;
        EXPECT_EQ(Logins, 0) << C.ConnInfo;
    }
}

TEST(PostgresConnect, ASilentServerFailsTheCommandInsteadOfHangingIt) {
    std::optional<std::string> SavedTimeout;
    if (const char* T = std::getenv("PGCONNECT_TIMEOUT")) SavedTimeout = T;
    unsetenv("PGCONNECT_TIMEOUT");
    TSilentServer Server;
    const std::string Base = "host=127.0.0.1 port=" + std::to_string(Server.Port) + " dbname=kl";
    struct Case {
        std::string ConnInfo;
        int MaxSeconds;
    } const Cases[] = {
        {Base + " connect_timeout=1", 10}, // the text's own value wins over the default
        {Base, 60},
    };
    for (const auto& C : Cases) {
        auto Start = std::chrono::steady_clock::now();
        auto Result = std::async(std::launch::async, [&] { return MessageOfOpen(C.ConnInfo); });
        if (Result.wait_for(std::chrono::seconds(C.MaxSeconds)) != std::future_status::ready) {
            ADD_FAILURE() << C.ConnInfo << ": still waiting after " << C.MaxSeconds << " s";
            Server.Close();
        }
        const std::string M = Result.get();
        EXPECT_NE(M.find("timeout"), std::string::npos) << C.ConnInfo << ": " << M;
        const auto Seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - Start)
                                 .count();
        EXPECT_LT(Seconds, C.MaxSeconds) << C.ConnInfo;
    }
    if (SavedTimeout) setenv("PGCONNECT_TIMEOUT", SavedTimeout->c_str(), 1);
}

// Connecting is part of the command: the window keeps working and Esc ends it, long before the
// connect timeout would.
TEST(PostgresConnect, EscEndsAConnectToASilentServer) {
    TSilentServer Server;
    const TScriptedWaiter Waiter(std::chrono::milliseconds(300), std::chrono::seconds(5));
    const auto Start = std::chrono::steady_clock::now();
    const std::string M = MessageOfOpen("host=127.0.0.1 port=" + std::to_string(Server.Port) +
                                        " dbname=kl connect_timeout=60");
    EXPECT_EQ(M, SCommandCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
    EXPECT_GT(Waiter.Turns, 10) << "the window had no turns while connecting";
}

// A query of no columns is a query: its rows are counted ("Datensätze: 5"), inside a
// transaction (no cursor) as well; a command still fails the open after it ran.
TEST(PostgresQuery, ZeroColumnsAreRowsToo) {
    if (Env("KL_TEST_PG_CONNINFO").empty()) GTEST_SKIP() << "KL_TEST_PG_CONNINFO not set";
    TTempAlias Alias;
    Alias.Write(AliasSection(TEngine::Postgres, Alias.Dir));
    TSession Session;
    TQuery Query("Query1", &Session);
    auto Run = [&](const std::string& Sql, bool Open) {
        Query.SetSQL(Sql);
        Open ? Query.Open() : Query.ExecSQL();
    };
    for (bool InTransaction : {false, true}) {
        if (InTransaction) Run("begin", false);
        Run("select from generate_series(1, 5)", true);
        EXPECT_EQ(Query.RecordCount(), 5) << InTransaction;
        EXPECT_EQ(Query.Result()->FieldCount(), 0) << InTransaction;
        Run("select from generate_series(1, 0)", true);
        EXPECT_EQ(Query.RecordCount(), 0) << InTransaction;
        EXPECT_NE(MessageOf([&] { Run("set search_path = public", true); }).find("Cursor-Handle"),
                  std::string::npos)
            << InTransaction;
        if (InTransaction) Run("rollback", false);
    }
}

// bytea is bytes, through libpq as through the ODBC driver, whichever output the session sets.
TEST(PostgresQuery, ByteaIsBytesThroughEitherEngine) {
    if (Env("KL_TEST_PG_CONNINFO").empty()) GTEST_SKIP() << "KL_TEST_PG_CONNINFO not set";
    for (TEngine E : {TEngine::Postgres, TEngine::OdbcPostgres}) {
        TTempAlias Alias;
        Alias.Write(AliasSection(E, Alias.Dir));
        TSession Session;
        TQuery Query("Query1", &Session);
        for (const char* Output : {"hex", "escape"}) {
            Query.SetSQL(std::string("set bytea_output = ") + Output);
            Query.ExecSQL();
            Query.SetSQL("select decode('00ff415c27', 'hex'), decode('', 'hex')");
            Query.Open();
            const TResultSet& R = *Query.Result();
            const std::string Name = std::string(EngineName(E)) + " " + Output;
            ASSERT_EQ(R.Value(0, 0).Type, TValueType::Blob) << Name;
            EXPECT_EQ(R.Value(0, 0).Bytes, std::string_view("\0\xff"
                                                            "A\\'",
                                                            5))
                << Name;
            EXPECT_EQ(R.Value(0, 1).Type, TValueType::Blob) << Name;
            EXPECT_EQ(R.Value(0, 1).Bytes.size(), 0u) << Name;
        }
    }
}

} // namespace
