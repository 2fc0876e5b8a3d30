#include "Database.h"
#include "Query.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ServerRestart : public ::testing::TestWithParam<TEngine> {};

// Losing the server between two commands: the next command fails with the engine's message,
// the one after it connects again. Restarts the shared test server, so it runs alone.
TEST_P(ServerRestart, NextCommandConnectsAgain) {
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
        EXPECT_NE(std::string(E.what()), "") << E.what();
    }
    EXPECT_FALSE(Query.Active());
    EXPECT_FALSE(Session.Database("DBKL").Connected());

    Query.Open();
    EXPECT_EQ(Query.RecordCount(), 1);
    EXPECT_EQ(Connects, 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRestart,
                         ::testing::Values(TEngine::Postgres, TEngine::OdbcPostgres,
                                           TEngine::OdbcMariaDB),
                         [](const auto& Info) { return EngineName(Info.param); });

} // namespace
