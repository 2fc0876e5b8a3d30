#include "DBErrors.h"
#include "Database.h"
#include "Query.h"
#include "QueryText.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Against the private primary and standby of scripts/pg-test-pair.sh, made afresh for each
// test: an alias over both hosts, a login counted, the commands' messages.
class Failover : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("KL_TEST_PGPAIR_CTL").empty())
            GTEST_SKIP() << "KL_TEST_PGPAIR_CTL not set (scripts/pg-test-pair.sh start)";
        Ctl("reset");
        Session.LoginPrompt = [this](const std::string&, std::string&, std::string& Password) {
            ++Logins;
            Password = Env("KL_TEST_PGPAIR_PASSWORD");
            return true;
        };
        Session.Connector = [this](const TAliasConfig& A, const TLogin* L) {
            ++Connects;
            return ConnectAlias(A, L);
        };
    }

    static void Ctl(const std::string& Command) {
        ASSERT_EQ(std::system((Env("KL_TEST_PGPAIR_CTL") + " " + Command).c_str()), 0) << Command;
    }

    // Ports in the order given: "P" the primary, "S" the standby.
    void UseHosts(const std::string& Order, const std::string& Attrs) {
        std::string Ports;
        for (char C : Order)
            Ports += (Ports.empty() ? "" : ",") +
                     Env(C == 'P' ? "KL_TEST_PGPAIR_PRIMARY" : "KL_TEST_PGPAIR_STANDBY");
        Alias.Write("[DBKL]\nDRIVER=POSTGRES\nCONNECTION=host=127.0.0.1,127.0.0.1 port=" + Ports +
                    " dbname=postgres " + Attrs + "\nUSER NAME=kladmin\n");
    }

    std::string Exec(const std::string& Sql) { return ExecMessage(Query, Sql); }
    std::string Select(const std::string& Sql) { return FirstColumn(Query, Sql); }

    const std::string NoFailure = "(no failure)";
    TTempAlias Alias;
    TSession Session;
    TQuery Query{"Query1", &Session};
    int Logins = 0, Connects = 0;
};

// The primary goes, the standby is promoted: the command that meets the outage fails with the
// server's message, so does one while no primary exists, and the next reaches the new primary
// with the one login. What was reported done is there once, what failed is not.
TEST_F(Failover, NextCommandReachesThePromotedStandby) {
    UseHosts("PS", "target_session_attrs=read-write");
    ASSERT_EQ(Exec("create table kl_w (i int primary key)"), NoFailure);
    ASSERT_EQ(Exec("insert into kl_w values (1)"), NoFailure);
    Ctl("stop-primary");

    const std::string Lost = Exec("insert into kl_w values (2)");
    EXPECT_NE(Lost, NoFailure);
    // libpq's words for the closed link, or the server's goodbye read before them.
    EXPECT_TRUE(Lost.find("server closed the connection unexpectedly") != std::string::npos ||
                Lost.find("terminating connection due to administrator command") !=
                    std::string::npos)
        << Lost;
    const std::string NoPrimary = Exec("insert into kl_w values (3)");
    EXPECT_NE(NoPrimary.find("read-only"), std::string::npos) << NoPrimary;

    Ctl("promote");
    EXPECT_EQ(Exec("insert into kl_w values (4)"), NoFailure);
    EXPECT_EQ(Select("select i from kl_w order by i"), "1 4");
    EXPECT_EQ(Select("select pg_is_in_recovery()"), "f");
    EXPECT_EQ(Logins, 1);
}

// read-write skips a standby listed first; "any" takes it, and its refusal of a write gives it
// up, so the command after it reaches the primary. The user's own read-only transaction on the
// primary is refused the same way but keeps its connection.
TEST_F(Failover, StandbyFirstInTheList) {
    UseHosts("SP", "target_session_attrs=read-write");
    EXPECT_EQ(Select("select pg_is_in_recovery()"), "f");
    EXPECT_EQ(Connects, 1);

    Session.Database("DBKL").Disconnect();
    UseHosts("SP", "target_session_attrs=any");
    EXPECT_EQ(Select("select pg_is_in_recovery()"), "t");
    const std::string Refused = Exec("create table kl_r (i int)");
    EXPECT_NE(Refused.find("cannot execute CREATE TABLE in a read-only transaction"),
              std::string::npos)
        << Refused;
    EXPECT_FALSE(Session.Database("DBKL").Connected());
    EXPECT_EQ(Exec("create table kl_r (i int)"), NoFailure);
    EXPECT_EQ(Select("select pg_is_in_recovery()"), "f");
    const int Reached = Connects;

    EXPECT_EQ(Exec("begin read only"), NoFailure);
    EXPECT_NE(Exec("insert into kl_r values (1)"), NoFailure);
    EXPECT_EQ(Exec("rollback"), NoFailure);
    EXPECT_EQ(Exec("insert into kl_r values (2)"), NoFailure);
    EXPECT_EQ(Select("select i from kl_r"), "2");
    EXPECT_EQ(Connects, Reached);
    EXPECT_EQ(Logins, 2); // Disconnect forgets the login
}

// Through pgpool-II balancing reads to a standby that lags behind a schema change: a query's
// fields are those of the rows it shows, whichever server the pool chose, in every fresh run.
TEST_F(Failover, ThroughAPoolDescribeAndRunAreOneServer) {
    if (Env("KL_TEST_PGPOOL_PORT").empty()) GTEST_SKIP() << "no pgpool-II (pgpool2)";
    auto Section = [](const std::string& Name, const std::string& Port) {
        return "[" + Name + "]\nDRIVER=POSTGRES\nCONNECTION=host=127.0.0.1 port=" + Port +
               " dbname=postgres\nUSER NAME=kladmin\n";
    };
    Alias.Write(Section("DBKL", Env("KL_TEST_PGPOOL_PORT")) +
                Section("PRIM", Env("KL_TEST_PGPAIR_PRIMARY")) +
                Section("STBY", Env("KL_TEST_PGPAIR_STANDBY")));
    auto On = [&](const char* Database, const std::string& Sql) {
        Query.DatabaseName = Database;
        return Select(Sql);
    };
    Query.DatabaseName = "PRIM";
    ASSERT_EQ(Exec("create table kl_p (a int)"), NoFailure);
    ASSERT_EQ(Exec("insert into kl_p values (1)"), NoFailure);
    for (int I = 0; I < 100 && On("STBY", "select count(*) from kl_p") != "1"; ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(On("STBY", "select count(*) from kl_p"), "1");
    On("STBY", "select pg_wal_replay_pause()");
    Query.DatabaseName = "PRIM";
    ASSERT_EQ(Exec("alter table kl_p add column b text default 'neu'"), NoFailure);

    for (int Run = 0; Run < 12; ++Run) {
        SCOPED_TRACE("run " + std::to_string(Run));
        TSession Fresh;
        Fresh.LoginPrompt = Session.LoginPrompt;
        TQuery Pooled("Query2", &Fresh);
        // The row says which server ran it; the fields must be that server's.
        Pooled.SetSQL("select *, inet_server_port() as port from kl_p");
        ASSERT_EQ(MessageOf([&] { Pooled.Open(); }), NoFailure);
        ASSERT_EQ(Pooled.RecordCount(), 1);
        const TResultSet& R = *Pooled.Result();
        const std::vector<std::string> Names = R.FieldNames();
        ASSERT_FALSE(Names.empty());
        const std::string Port = R.DisplayText(0, int(Names.size()) - 1);
        if (Port == Env("KL_TEST_PGPAIR_PRIMARY")) {
            EXPECT_EQ(Names, std::vector<std::string>({"a", "b", "port"}));
            EXPECT_EQ(R.DisplayText(0, 1), "neu");
        } else {
            EXPECT_EQ(Port, Env("KL_TEST_PGPAIR_STANDBY"));
            EXPECT_EQ(Names, std::vector<std::string>({"a", "port"}));
        }
        EXPECT_EQ(R.DisplayText(0, 0), "1");
    }
    On("STBY", "select pg_wal_replay_resume()");
}

} // namespace
