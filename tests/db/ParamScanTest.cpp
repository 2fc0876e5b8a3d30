#include "Query.h"

#include <gtest/gtest.h>

namespace {

TEST(ScanParams, Table) {
    struct Case {
        const char* Text;
        const char* Sent;
        std::vector<std::string> Params;
    } const Cases[] = {
        {"select 1\r\n", "select 1\r\n", {}},
        {"select * from t where a = :a\r\n", "select * from t where a = ?\r\n", {"a"}},
        {"where a=:a and b=:b)", "where a=? and b=?)", {"a", "b"}},
        {":a,:b;:c):d\r:e\n:f", "?,?;?)?\r?\n?", {"a", "b", "c", "d", "e", "f"}},
        {":name\twith tab", "? tab", {"name\twith"}},
        {"select 1::int", "select 1:int", {}},
        {"a ::::b", "a ::b", {}},
        {"':a' \":b\" `:c`", "':a' \":b\" `:c`", {}},
        {"'12:30:00'", "'12:30:00'", {}},
        {"'it''s' :p", "'it''s' ?", {"p"}},
        {"\"unterminated :p", "\"unterminated :p", {}},
        {":\"a b\" x", "? x", {"a b"}},
        {":'q'", "?", {"q"}},
        {":\"open", "?", {"open"}},
        {"x: y", "x? y", {""}},
        {"x:", "x?", {""}},
        {"f(:a)", "f(?)", {"a"}},
        {"a:b'c d' e", "a? e", {"b'c d'"}},
        {":a:b", "?", {"a:b"}},
        {"", "", {}},
    };
    for (const auto& C : Cases) {
        const TParamScan S = ScanParams(C.Text);
        EXPECT_EQ(S.Text, C.Sent) << C.Text;
        EXPECT_EQ(S.Params, C.Params) << C.Text;
    }
}

TEST(TQuerySQL, AssignedTextIsStoredAsLinesAndJoinedWithCRLF) {
    TQuery Q;
    Q.SetSQL("select :x\nfrom t\r\n");
    EXPECT_EQ(Q.SQL().Count(), 2);
    EXPECT_EQ(Q.EngineText(), "select ?\r\nfrom t\r\n");
    EXPECT_EQ(Q.Params(), std::vector<std::string>{"x"});
    Q.SetSQL("select 1");
    EXPECT_TRUE(Q.Params().empty()); // found anew on every assignment
    EXPECT_EQ(Q.EngineText(), "select 1\r\n");
}

} // namespace
