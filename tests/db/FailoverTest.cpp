#include "DBErrors.h"
#include "Database.h"
#include "Query.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

    std::string Exec(const std::string& Sql) {
        Query.SetSQL(Sql);
        return MessageOf([&] { Query.ExecSQL(); });
    }
    // The first column of every row, blank-separated, or the failure's message.
    std::string Select(const std::string& Sql) {
        Query.SetSQL(Sql);
        std::string R;
        const std::string M = MessageOf([&] {
            Query.Open();
            for (int64_t I = 0; I < Query.RecordCount(); ++I)
                R += (R.empty() ? "" : " ") + Query.Result()->DisplayText(I, 0);
            Query.Close();
        });
        return M == NoFailure ? R : M;
    }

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

} // namespace
