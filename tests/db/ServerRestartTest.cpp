#include "DataSource.h"
#include "Database.h"
#include "Query.h"
#include "TestAlias.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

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

} // namespace
