#include "DBErrors.h"
#include "DataSource.h"
#include "Database.h"
#include "PlatformTexts.h"
#include "Query.h"
#include "ScriptedWaiter.h"
#include "TestAlias.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include <cstdlib>

namespace {

class LinkLost : public ::testing::TestWithParam<TEngine> {};

// Losing the server between two commands: the next command fails with the engine's message,
// the one after it connects again. Restarts the shared test server, so it runs alone.
TEST_P(LinkLost, NextCommandConnectsAgain) {
    if (const std::string Why = MissingServer(GetParam()); !Why.empty()) GTEST_SKIP() << Why;
    const std::string Restart =
        Env(GetParam() == TEngine::OdbcMariaDB ? "KL_TEST_MARIADB_RESTART" : "KL_TEST_PG_RESTART");
    TTempAlias Alias;
    Alias.Write(AliasSection(GetParam(), Alias.Dir));
    TSession Session;
    int Connects = 0;
    Session.Connector = [&](const TAliasConfig& A, const TLogin* L) {
        ++Connects;
        return ConnectAlias(A, L);
    };
    TQuery Query("Query1", &Session);
    Query.SetSQL("select 1");
    Query.Open();
    ASSERT_EQ(std::system(Restart.c_str()), 0);

    try {
        Query.Open();
        ADD_FAILURE() << "a lost connection went unnoticed";
    } catch (const std::exception& E) {
        const std::string Message = E.what();
        EXPECT_NE(Message, "");
        // Each line of the engine's texts once (the PostgreSQL driver repeats the server's).
        std::vector<std::string> Lines;
        for (size_t At = 0; At <= Message.size();) {
            size_t End = Message.find('\n', At);
            if (End == std::string::npos) End = Message.size();
            std::string Line = Message.substr(At, End - At);
            while (!Line.empty() && (Line.front() == '\t' || Line.front() == ' ')) Line.erase(0, 1);
            if (!Line.empty()) Lines.push_back(Line);
            At = End + 1;
        }
        for (size_t I = 0; I < Lines.size(); ++I)
            for (size_t J = I + 1; J < Lines.size(); ++J) EXPECT_NE(Lines[I], Lines[J]) << Message;
    }
    EXPECT_FALSE(Query.Active());
    EXPECT_FALSE(Session.Database("DBKL").Connected());

    Query.Open();
    EXPECT_EQ(Query.RecordCount(), 1);
    EXPECT_EQ(Connects, 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, LinkLost,
                         ::testing::Values(TEngine::Postgres, TEngine::OdbcPostgres,
                                           TEngine::OdbcMariaDB),
                         [](const auto& Info) { return EngineName(Info.param); });

// Runs Sql on the engine's server as the tests' own administrative user.
void AdminExec(TEngine E, const std::string& Sql) {
    char Pattern[] = "/tmp/kl-db-admin.XXXXXX";
    const std::string Dir = mkdtemp(Pattern), File = Dir + "/aliases.ini";
    std::ofstream(File) << AliasSection(E, Dir);
    const TAliasConfig Alias = LoadAliasFrom("DBKL", File);
    std::filesystem::remove_all(Dir);
    ConnectAlias(Alias, nullptr)->Prepare(Sql)->Execute(nullptr);
}

class OneLogin : public ::testing::TestWithParam<TEngine> {};

// The login given once is kept for reconnects: a server restart costs no second prompt. Once
// the server refuses it (its password changed meanwhile), the command fails with the server's
// message and the next one asks; a refused login is never tried again without asking.
TEST_P(OneLogin, AskedOnceUntilTheServerRefusesIt) {
    const TEngine E = GetParam();
    if (const std::string Why = MissingServer(E); !Why.empty()) GTEST_SKIP() << Why;
    const bool Maria = E == TEngine::OdbcMariaDB;
    const std::string Restart = Env(Maria ? "KL_TEST_MARIADB_RESTART" : "KL_TEST_PG_RESTART");
    const std::string User = "kl_login_test", Role = Maria ? "'kl_login_test'@'127.0.0.1'" : User;
    auto SetPassword = [&](const std::string& Password) {
        AdminExec(E, (Maria ? "alter user " : "alter role ") + Role +
                         (Maria ? " identified by '" : " password '") + Password + "'");
    };
    if (Maria) {
        AdminExec(E, "create or replace user " + Role + " identified by 'Erstes1'");
        AdminExec(E, "grant select on kl.* to " + Role);
    } else {
        AdminExec(E, "drop role if exists " + User);
        AdminExec(E, "create role " + User + " login password 'Erstes1'");
    }

    TTempAlias Alias;
    Alias.Write(AliasSection(E, Alias.Dir, false) + "USER NAME=" + User + "\n");
    TSession Session;
    int Logins = 0, Connects = 0;
    std::string Typed = "Erstes1";
    Session.LoginPrompt = [&](const std::string&, std::string&, std::string& Password) {
        ++Logins;
        Password = Typed;
        return true;
    };
    Session.Connector = [&](const TAliasConfig& A, const TLogin* L) {
        ++Connects;
        return ConnectAlias(A, L);
    };
    TQuery Query("Query1", &Session);
    Query.SetSQL("select 1");
    Query.Open();
    ASSERT_EQ(Logins, 1);

    ASSERT_EQ(std::system(Restart.c_str()), 0);
    EXPECT_ANY_THROW(Query.Open()); // the lost link
    Query.Open();
    EXPECT_EQ(Query.RecordCount(), 1);
    EXPECT_EQ(Logins, 1) << "a restart asked again";

    SetPassword("Zweites2");
    ASSERT_EQ(std::system(Restart.c_str()), 0);
    EXPECT_ANY_THROW(Query.Open()); // the lost link
    const int Before = Connects;
    EXPECT_THROW(Query.Open(), ELoginRefused); // the kept login, refused
    EXPECT_EQ(Connects, Before + 1);
    EXPECT_EQ(Logins, 1);

    Typed = "falsch";
    for (int I = 0; I < 2; ++I) EXPECT_THROW(Query.Open(), ELoginRefused);
    EXPECT_EQ(Logins, 3) << "a refused login was tried again without asking";
    EXPECT_EQ(Connects, Before + 3);

    Typed = "Zweites2";
    for (int I = 0; I < 3; ++I) Query.Open();
    EXPECT_EQ(Logins, 4);
    Session.Database("DBKL").Disconnect();
    AdminExec(E, Maria ? "drop user " + Role : "drop role " + User);
}

INSTANTIATE_TEST_SUITE_P(Servers, OneLogin,
                         ::testing::Values(TEngine::Postgres, TEngine::OdbcPostgres,
                                           TEngine::OdbcMariaDB),
                         [](const auto& Info) { return EngineName(Info.param); });

class LostTransaction : public ::testing::TestWithParam<TEngine> {};

// The link is lost (the session killed from another connection) while a transaction is open:
// the failing command says the transaction is lost and nothing of it committed; the next
// statement that would run inside it is refused once, and COMMIT and ROLLBACK say plainly that
// nothing is open any more. Without a transaction a lost link is the engine's message alone.
TEST_P(LostTransaction, IsSaidAndNotContinuedInAutocommit) {
    const TEngine E = GetParam();
    if (const std::string Why = MissingServer(E); !Why.empty()) GTEST_SKIP() << Why;
    const bool Maria = E == TEngine::OdbcMariaDB;
    const std::string Table = "kl_lost_" + std::string(EngineName(E));
    AdminExec(E, "drop table if exists " + Table);
    AdminExec(E, "create table " + Table + " (i int)");
    TTempAlias Alias;
    Alias.Write(AliasSection(E, Alias.Dir));
    TSession Session;
    TQuery Query("Query1", &Session);
    auto Exec = [&](const std::string& Sql) {
        Query.SetSQL(Sql);
        return MessageOf([&] { Query.ExecSQL(); });
    };
    auto Kill = [&] {
        Query.SetSQL(Maria ? "select connection_id()" : "select pg_backend_pid()");
        Query.Open();
        const std::string Id = Query.Result()->DisplayText(0, 0);
        Query.Close();
        AdminExec(E, (Maria ? "kill " : "select pg_terminate_backend(") + Id + (Maria ? "" : ")"));
    };
    auto Rows = [&] {
        Query.SetSQL("select i from " + Table + " order by i");
        Query.Open();
        std::string R;
        for (int64_t I = 0; I < Query.RecordCount(); ++I)
            R += (R.empty() ? "" : " ") + Query.Result()->DisplayText(I, 0);
        return R;
    };
    const std::string Lost = SLinkLostInTransaction;
    const std::string NoLink = "(no failure)";

    struct Case {
        const char* Name;
        std::vector<std::pair<std::string, std::string>> After; // statement, message expected
        const char* Committed;
    } const Cases[] = {
        {"insert, commit",
         {{"insert into " + Table + " values (43)", SLostTransactionRefused},
          {"insert into " + Table + " values (43)", NoLink},
          {"commit", SLostNothingToCommit}},
         "43"},
        {"commit", {{"  COMMIT WORK;", SLostNothingToCommit}, {"commit", "?"}}, ""},
        {"rollback",
         {{"rollback", SLostNothingToRollBack}, {"insert into " + Table + " values (45)", NoLink}},
         "45"},
        {"begin",
         {{Maria ? "start transaction" : "begin", NoLink},
          {"insert into " + Table + " values (46)", NoLink},
          {"commit", NoLink}},
         "46"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Exec("delete from " + Table);
        ASSERT_EQ(Exec(Maria ? "start transaction" : "begin"), NoLink);
        ASSERT_EQ(Exec("insert into " + Table + " values (41)"), NoLink);
        Kill();
        const std::string Failed = Exec("insert into " + Table + " values (42)");
        EXPECT_NE(Failed.find(Lost), std::string::npos) << Failed;
        EXPECT_NE(Failed.rfind(Lost, 0), 0u) << "the engine's message comes first: " << Failed;
        for (const auto& [Sql, Expected] : C.After) {
            const std::string M = Exec(Sql);
            // A second COMMIT is the server's: PostgreSQL warns that no transaction is open.
            if (Expected == "?" && Maria)
                EXPECT_EQ(M, NoLink) << Sql;
            else if (Expected == "?")
                EXPECT_NE(M.find("there is no transaction in progress"), std::string::npos) << M;
            else
                EXPECT_EQ(M, Expected) << Sql;
        }
        EXPECT_EQ(Rows(), C.Committed);
    }

    // No transaction open: the engine's message alone, and nothing refused after it.
    Kill();
    const std::string Failed = Exec("insert into " + Table + " values (47)");
    EXPECT_NE(Failed, NoLink);
    EXPECT_EQ(Failed.find(Lost), std::string::npos) << Failed;
    EXPECT_EQ(Exec("insert into " + Table + " values (48)"), NoLink);
    // A statement that commits implicitly ends MariaDB's transaction: nothing is lost then.
    if (Maria) {
        Exec("start transaction");
        Exec("insert into " + Table + " values (49)");
        Exec("create table " + Table + "_ddl (i int)");
        Exec("drop table " + Table + "_ddl");
        Kill();
        const std::string M = Exec("insert into " + Table + " values (50)");
        EXPECT_EQ(M.find(Lost), std::string::npos) << M;
    }
    AdminExec(E, "drop table " + Table);
}

INSTANTIATE_TEST_SUITE_P(Servers, LostTransaction,
                         ::testing::Values(TEngine::Postgres, TEngine::OdbcPostgres,
                                           TEngine::OdbcMariaDB),
                         [](const auto& Info) { return EngineName(Info.param); });

// The server restarts while a cursor-backed result is on screen: the rows not yet fetched
// cannot come any more. The grid reads NULL meanwhile, the failure is reported once from the
// event loop, the grid empties, and the next command connects again.
TEST(ServerRestart, ShownResultFailsOnceAndTheGridEmpties) {
    const char* Conn = std::getenv("KL_TEST_PG_CONNINFO");
    const char* Restart = std::getenv("KL_TEST_PG_RESTART");
    if (!Conn || !Restart) GTEST_SKIP() << "no private PostgreSQL server";
    int Argc = 1;
    char Name[] = "test";
    char* Argv[] = {Name, nullptr};
    QCoreApplication App(Argc, Argv);
    TTempAlias Alias;
    Alias.Write("[DBKL]\nDRIVER=POSTGRES\nCONNECTION=" + std::string(Conn) + "\n");
    TSession Session;
    TQuery Query("Query1", &Session);
    Query.StoreLimits.FirstFetchRows = 10;
    TDataSource Source;
    Source.SetDataSet(&Query);
    std::vector<std::string> Errors;
    Source.OnError = KeepMessages(Errors);
    Query.SetSQL("select i, 'Zeile ' || i from generate_series(1, 100000) i");
    Query.Open();
    ASSERT_EQ(Source.rowCount(), 100000);
    EXPECT_EQ(Source.data(Source.index(9, 1)).toString(), "Zeile 10");
    ASSERT_EQ(std::system(Restart), 0);

    for (int Row : {50000, 50001, 99999})
        for (int Col : {0, 1}) EXPECT_EQ(Source.data(Source.index(Row, Col)).toString(), "");
    EXPECT_TRUE(Errors.empty()); // not from inside the paint
    QCoreApplication::processEvents();
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0], "");
    EXPECT_FALSE(Query.Active());
    EXPECT_EQ(Source.rowCount(), 0);
    EXPECT_EQ(Source.columnCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Errors.size(), 1u);

    // The lost link was reported with the rows: the next command connects again at once.
    Query.Open();
    EXPECT_EQ(Query.RecordCount(), 100000);
    EXPECT_EQ(Source.data(Source.index(99999, 1)).toString(), "Zeile 100000");
}

// A server that hangs (stopped; its kernel still acknowledges every packet, so no timeout
// fires) answers no cancel either: the command gives the link up after the waiter's time and
// fails with the lost-link message, saying so when a transaction was open, and once the server
// runs again the next command connects again.
TEST(HungServer, CancelGivesTheLinkUpAndTheNextCommandConnectsAgain) {
    if (const std::string Why = MissingServer(TEngine::Postgres); !Why.empty()) GTEST_SKIP() << Why;
    const std::string Pause = Env("KL_TEST_PG_PAUSE"), Resume = Env("KL_TEST_PG_RESUME");
    if (Pause.empty()) GTEST_SKIP() << "KL_TEST_PG_PAUSE not set";
    TTempAlias Alias;
    Alias.Write(AliasSection(TEngine::Postgres, Alias.Dir));
    TSession Session;
    int Connects = 0;
    Session.Connector = [&](const TAliasConfig& A, const TLogin* L) {
        ++Connects;
        return ConnectAlias(A, L);
    };
    TQuery Query("Query1", &Session);
    auto Run = [&](const char* Sql, bool Open) {
        const TWaitScope Command;
        Query.SetSQL(Sql);
        Open ? Query.Open() : Query.ExecSQL();
    };
    struct TCase {
        const char* Name;
        const char* Before; // run first, or nullptr
        bool Open;
        const char* Said; // the lost transaction's text, or nullptr
    } Cases[] = {
        {"query", nullptr, true, nullptr},
        {"statement in a transaction", "begin", false, SLinkLostInTransaction},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        Run("select 1", true);
        if (C.Before) Run(C.Before, false);
        const int ConnectsBefore = Connects;
        ASSERT_EQ(std::system(Pause.c_str()), 0);
        struct TResumed {
            const std::string& Resume;
            ~TResumed() { (void)std::system(Resume.c_str()); }
        } Resumed{Resume};
        std::string Message;
        const auto Start = std::chrono::steady_clock::now();
        {
            const TScriptedWaiter Esc(std::chrono::milliseconds(200),
                                      std::chrono::milliseconds(800));
            Message = MessageOf([&] { Run("select 2", C.Open); });
        }
        const double Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        EXPECT_LT(Seconds, 4.0);
        EXPECT_NE(Message.find(SServerNotAnswering), std::string::npos) << Message;
        EXPECT_EQ(C.Said && Message.find(C.Said) != std::string::npos, C.Said != nullptr)
            << Message;
        EXPECT_FALSE(Session.Database("DBKL").Connected());
        EXPECT_FALSE(Query.Active());
        ASSERT_EQ(std::system(Resume.c_str()), 0);
        // The transaction the user believes in is refused once, as after any lost link.
        if (C.Said) {
            EXPECT_EQ(MessageOf([&] { Run("select 3", true); }), SLostTransactionRefused);
        }
        Run("select 3 union all select 4", true);
        EXPECT_EQ(Query.RecordCount(), 2);
        EXPECT_EQ(Connects, ConnectsBefore + 1);
    }
}

// A page fetch of a shown result meets the hung server: the grid's fetch is cancelled and given
// up like a command, the result fails once with the lost-link message and the grid empties.
TEST(HungServer, PageFetchIsGivenUpAndTheGridEmpties) {
    if (const std::string Why = MissingServer(TEngine::Postgres); !Why.empty()) GTEST_SKIP() << Why;
    const std::string Pause = Env("KL_TEST_PG_PAUSE"), Resume = Env("KL_TEST_PG_RESUME");
    if (Pause.empty()) GTEST_SKIP() << "KL_TEST_PG_PAUSE not set";
    int Argc = 1;
    char Name[] = "test";
    char* Argv[] = {Name, nullptr};
    QCoreApplication App(Argc, Argv);
    TTempAlias Alias;
    Alias.Write(AliasSection(TEngine::Postgres, Alias.Dir));
    TSession Session;
    TQuery Query("Query1", &Session);
    Query.StoreLimits.FirstFetchRows = 10;
    TDataSource Source;
    Source.SetDataSet(&Query);
    std::vector<std::string> Errors;
    Source.OnError = KeepMessages(Errors);
    Query.SetSQL("select i from generate_series(1, 100000) i");
    Query.Open();
    ASSERT_EQ(std::system(Pause.c_str()), 0);
    struct TResumed {
        const std::string& Resume;
        ~TResumed() { (void)std::system(Resume.c_str()); }
    } Resumed{Resume};
    const auto Start = std::chrono::steady_clock::now();
    {
        const TScriptedWaiter Esc(std::chrono::milliseconds(200), std::chrono::milliseconds(800));
        Source.FetchRows(50000, 50020);
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(), 4.0);
    QCoreApplication::processEvents();
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(SServerNotAnswering), std::string::npos) << Errors[0];
    EXPECT_FALSE(Query.Active());
    ASSERT_EQ(std::system(Resume.c_str()), 0);
    Query.Open();
    EXPECT_EQ(Query.RecordCount(), 100000);
}

} // namespace
