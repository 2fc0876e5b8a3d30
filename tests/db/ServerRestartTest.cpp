#include "Database.h"
#include "Query.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Losing the server between two commands: the next command fails with the engine's message,
// the one after it connects again. Restarts the shared test server, so it runs alone.
TEST(ServerRestart, NextCommandConnectsAgain) {
    const char* Conn = std::getenv("KL_TEST_PG_CONNINFO");
    const char* Restart = std::getenv("KL_TEST_PG_RESTART");
    if (!Conn || !Restart) GTEST_SKIP() << "no private PostgreSQL server";
    TTempAlias Alias;
    Alias.Write("[DBKL]\nDRIVER=POSTGRES\nCONNECTION=" + std::string(Conn) + "\n");
    TSession Session;
    int Connects = 0;
    Session.Connector = [&](const TAliasConfig& A, const TLogin* L) {
        ++Connects;
        return ConnectAlias(A, L);
    };
    TQuery Query("Query1", &Session);
    Query.SetSQL("select 1");
    Query.Open();
    ASSERT_EQ(std::system(Restart), 0);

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

} // namespace
