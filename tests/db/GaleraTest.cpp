#include "DBErrors.h"
#include "Database.h"
#include "PlatformTexts.h"
#include "Query.h"
#include "QueryText.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Against the private three-node Galera cluster of scripts/galera-test-cluster.sh, through the
// MariaDB ODBC driver with the three nodes as the alias's Server list, node 1 first. Every
// test starts with the three nodes joined.
class Galera : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("KL_TEST_GALERA_CTL").empty())
            GTEST_SKIP() << "KL_TEST_GALERA_CTL not set (scripts/galera-test-cluster.sh start)";
        Ctl("heal");
        const std::string User = "USER NAME=" + Env("KL_TEST_GALERA_USER") + "\n";
        std::string Ini =
            "[DBKL]\nDRIVER=ODBC\nCONNECTION=" + Env("KL_TEST_GALERA_CONNECTION") + "\n" + User;
        for (const char* N : {"1", "2", "3"})
            Ini += std::string("[N") + N +
                   "]\nDRIVER=ODBC\nCONNECTION=Driver={MariaDB Unicode};Server=127.0.0." + N +
                   ";Port=" + Env(("KL_TEST_GALERA_PORT" + std::string(N)).c_str()) +
                   ";Database=kl\n" + User;
        Alias.Write(Ini);
        Session.LoginPrompt = [this](const std::string&, std::string&, std::string& Password) {
            ++Logins;
            Password = Env("KL_TEST_GALERA_PASSWORD");
            return true;
        };
    }
    void TearDown() override {
        if (!Env("KL_TEST_GALERA_CTL").empty()) Ctl("heal");
    }

    static void Ctl(const std::string& Command) {
        ASSERT_EQ(std::system((Env("KL_TEST_GALERA_CTL") + " " + Command).c_str()), 0) << Command;
    }

    std::string Exec(const std::string& Sql) { return ExecMessage(Query, Sql); }
    std::string Select(const std::string& Sql) { return FirstColumn(Query, Sql); }
    // Which node the session's connection reached.
    std::string Node() {
        const std::string Port = Select("select @@port");
        for (const char* N : {"1", "2", "3"})
            if (Port == Env(("KL_TEST_GALERA_PORT" + std::string(N)).c_str())) return N;
        return Port;
    }
    // The table's values as every node holds them, once the cluster is whole again: each
    // node's "i i i" in node order, through aliases reaching that node alone.
    std::string EveryNode(const std::string& Table) {
        Ctl("heal");
        TSession Check;
        Check.LoginPrompt = [](const std::string&, std::string&, std::string& Password) {
            Password = Env("KL_TEST_GALERA_PASSWORD");
            return true;
        };
        TQuery Q("Check", &Check);
        std::string All;
        for (const char* N : {"N1", "N2", "N3"}) {
            Q.DatabaseName = N;
            All += (All.empty() ? "" : " | ") +
                   FirstColumn(Q, "select i from " + Table + " order by i");
        }
        return All;
    }

    const std::string NoFailure = "(no failure)";
    static constexpr const char* Wsrep = "WSREP has not yet prepared node for application use";
    TTempAlias Alias;
    TSession Session;
    TQuery Query{"Query1", &Session};
    int Logins = 0;
};

// Node 1 cut off from the others still takes connections and is first in the list: the command
// it cannot serve fails with its message, the next one reaches the primary component, with the
// one login, whether the link to node 1 was made before the partition or after it.
TEST_F(Galera, IsolatedNodeFirstInTheListIsGivenUp) {
    ASSERT_EQ(Exec("create or replace table kl_g1 (i int primary key)"), NoFailure);
    ASSERT_EQ(Exec("insert into kl_g1 values (1)"), NoFailure);
    ASSERT_EQ(Node(), "1");
    Ctl("isolate 1");

    const std::string Refused = Exec("insert into kl_g1 values (2)");
    EXPECT_NE(Refused.find(Wsrep), std::string::npos) << Refused;
    EXPECT_EQ(Exec("insert into kl_g1 values (3)"), NoFailure);
    EXPECT_NE(Node(), "1");
    EXPECT_EQ(Select("select i from kl_g1 order by i"), "1 3");
    EXPECT_EQ(Logins, 1);

    // A fresh run meets node 1 isolated at its first connect.
    TSession Fresh;
    Fresh.LoginPrompt = Session.LoginPrompt;
    TQuery Q("Query2", &Fresh);
    Q.SetSQL("insert into kl_g1 values (4)");
    const std::string First = MessageOf([&] { Q.ExecSQL(); });
    EXPECT_NE(First.find(Wsrep), std::string::npos) << First;
    Q.SetSQL("insert into kl_g1 values (5)");
    EXPECT_EQ(MessageOf([&] { Q.ExecSQL(); }), NoFailure);
    EXPECT_EQ(Logins, 2);

    EXPECT_EQ(EveryNode("kl_g1"), "1 3 5 | 1 3 5 | 1 3 5");
}

// The node holding an open transaction is killed: the statement that meets the loss says the
// transaction is gone, the next one that would run inside it is refused once, COMMIT has
// nothing to commit, and nothing of the transaction is committed anywhere.
TEST_F(Galera, TransactionOnAKilledNodeIsLostAndSaidSo) {
    ASSERT_EQ(Exec("create or replace table kl_g2 (i int primary key)"), NoFailure);
    ASSERT_EQ(Exec("insert into kl_g2 values (40)"), NoFailure);
    ASSERT_EQ(Exec("start transaction"), NoFailure);
    ASSERT_EQ(Exec("insert into kl_g2 values (41)"), NoFailure);
    ASSERT_EQ(Node(), "1");
    Ctl("kill 1");

    const std::string Lost = Exec("insert into kl_g2 values (42)");
    EXPECT_NE(Lost.find(SLinkLostInTransaction), std::string::npos) << Lost;
    EXPECT_EQ(Exec("insert into kl_g2 values (43)"), SLostTransactionRefused);
    EXPECT_EQ(Exec("insert into kl_g2 values (44)"), NoFailure);
    EXPECT_NE(Node(), "1");
    EXPECT_EQ(Exec("commit"), SLostNothingToCommit);
    EXPECT_EQ(Select("select i from kl_g2 order by i"), "40 44");
    EXPECT_EQ(Logins, 1);
    EXPECT_EQ(EveryNode("kl_g2"), "40 44 | 40 44 | 40 44");
}

// Kills and a partition between autocommit writes: each write reported done is on every node
// once, each failed one on none, and the run keeps its one login.
TEST_F(Galera, WritesReportedDoneSurviveOnceEverywhere) {
    // No key: a write run twice would show as a second row.
    ASSERT_EQ(Exec("create or replace table kl_g3 (i int)"), NoFailure);
    std::string Done;
    int Failed = 0;
    auto Write = [&](int I) {
        if (Exec("insert into kl_g3 values (" + std::to_string(I) + ")") == NoFailure)
            Done += (Done.empty() ? "" : " ") + std::to_string(I);
        else
            ++Failed;
    };
    Write(1);
    Ctl("isolate 1");
    Write(2); // refused by the isolated node
    Write(3); // the list turned: node 2 first
    Ctl("rejoin 1");
    Ctl("kill 2");
    Write(4); // the lost link
    Write(5); // node 2 refuses the connect, node 3 takes it
    Ctl("rejoin 2");
    Ctl("isolate 3");
    Write(6); // refused by node 3, reached while node 2 was down
    Write(7); // node 1: the turn goes past node 3, not just one host on to it

    EXPECT_EQ(Done, "1 3 5 7");
    EXPECT_EQ(Failed, 3);
    EXPECT_EQ(Logins, 1);
    EXPECT_EQ(EveryNode("kl_g3"), Done + " | " + Done + " | " + Done);
}

} // namespace
