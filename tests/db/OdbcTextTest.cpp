#include "DBErrors.h"
#include "Engine.h"
#include "odbc/ConnectionString.h"
#include "odbc/StatementText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(OdbcConnectionString, HostileLoginCannotAddAnAttribute) {
    const char* const Hostile[] = {
        "a;b",
        "}",
        "a}b",
        "}}",
        "{x}",
        "p=q",
        "x};Database=template1;{",
        "x}};Driver={evil",
        "};PWD={",
        " blanks ",
        "ä€",
        "",
        "{",
    };
    TAliasConfig Alias{"DBKL", "ODBC", {{"CONNECTION", "Driver={PostgreSQL Unicode};Port=5"}}, {}};
    for (const char* Secret : Hostile) {
        const TLogin Login{std::string("u;") + Secret, Secret};
        const TConnectionAttributes A = ParseConnectionString(OdbcConnectionString(Alias, &Login));
        const TConnectionAttributes Expected{{"Driver", "PostgreSQL Unicode"},
                                             {"Port", "5"},
                                             {"UID", Login.UserName},
                                             {"PWD", Secret}};
        EXPECT_EQ(A, Expected) << Secret;
    }
}

TEST(OdbcConnectionString, AliasPartChecked) {
    struct Case {
        std::map<std::string, std::string> Params;
        bool WithLogin;
        const char* Expected; // connection string, or part of the message
    } const Cases[] = {
        {{{"DSN", "kl test"}}, false, "DSN=kl test"},
        {{{"DSN", "kl"}}, true, "DSN=kl;UID=anna;PWD=pw"},
        {{{"CONNECTION", "Driver=x;"}}, true, "Driver=x;UID=anna;PWD=pw"},
        {{{"CONNECTION", "Driver=x;UID=bert"}}, false, "Driver=x;UID=bert"},
        {{{"CONNECTION", "Driver=x;UID=bert"}}, true, "enthält einen Benutzer (UID)"},
        {{{"CONNECTION", "Driver=x;PWD={a}"}}, false, "enthält ein Passwort (PWD)"},
        {{{"CONNECTION", "Driver={x;PWD=}"}}, false, "Driver={x;PWD=}"},
        {{{"CONNECTION", "Driver={x} y"}}, false, "Text nach '}'"},
        {{{"DSN", "a=b"}}, false, "ungültiger Name"},
    };
    const TLogin Login{"anna", "pw"};
    for (const auto& C : Cases) {
        const TAliasConfig Alias{"DBKL", "ODBC", C.Params, {}};
        std::string Got;
        try {
            Got = OdbcConnectionString(Alias, C.WithLogin ? &Login : nullptr);
        } catch (const EDatabaseError& E) {
            Got = E.what();
        }
        EXPECT_NE(Got.find(C.Expected), std::string::npos) << C.Expected << " / " << Got;
    }
}

TEST(StatementText, OneStatementAndWhereItEnds) {
    using D = TSqlDialect;
    struct Case {
        const char* Sql;
        D Dialect;
        size_t Length; // npos: the whole text
        bool More;
    } const Cases[] = {
        {"select 1", D::PostgreSQL, std::string::npos, false},
        {"select 1;", D::SQLite, 8, false},
        {"select 1; \r\n-- done\r\n;", D::MySQL, 8, false},
        {"select 1; /* a */ ; # b", D::MySQL, 8, false},
        {"select 1; select 2", D::SQLite, 8, true},
        {"select ';' ; x", D::PostgreSQL, 11, true},
        {"select 'a;b', \"c;\", `d;`, [e;]", D::SQLite, std::string::npos, false},
        {"select 'it''s;'", D::PostgreSQL, std::string::npos, false},
        {"select $$;$$, $f$ a; $$ b $f$", D::PostgreSQL, std::string::npos, false},
        {"select $1; drop table t", D::PostgreSQL, 9, true},
        {"select E'\\';' ; x", D::PostgreSQL, 13, true},
        {"select 'a\\' ; x'", D::PostgreSQL, 12, true}, // no escapes in a plain string
        // Each reading of a backslash in a plain string: PostgreSQL with standard strings off,
        // MySQL with NO_BACKSLASH_ESCAPES or ANSI_QUOTES.
        {"SELECT 'a\\''; DELETE FROM t; --'", D::PostgreSQL, 0, true},
        {"SELECT 'a\\''; DELETE FROM t; --'", D::MySQL, 0, true},
        {"select 'a\\' ; x'", D::MySQL, 0, true},
        {"select \"a\\\" ; x\"", D::MySQL, 0, true},
        {"select 'a\\'';' ; x", D::MySQL, 0, true},
        {"select 'a\\b;', \"c\\d;\"", D::MySQL, std::string::npos, false},
        {"select 'C:\\temp\\'", D::PostgreSQL, std::string::npos, false},
        {"select E'a\\\\'; ", D::PostgreSQL, 13, false},
        {"select 1 /* ; /* ; */ ; */", D::PostgreSQL, std::string::npos, false}, // nested
        {"select 1 /* a */; x", D::MySQL, 16, true},
        {"select 1 --x; drop", D::MySQL, 13, true}, // "--" needs a blank
        {"select 1 #; drop\n", D::MySQL, std::string::npos, false},
        {"select 1 /*!; drop */", D::MySQL, 12, true}, // runs as code
        // Compound bodies: one statement in the dialect's own grammar.
        {"create trigger t after insert on x begin select 1; update y set a = 1; end;", D::SQLite,
         74, false},
        {"CREATE TEMP TRIGGER t AFTER INSERT ON x BEGIN SELECT CASE WHEN 1 THEN 2 END; END",
         D::SQLite, std::string::npos, false},
        {"create trigger t after insert on x begin select 1; end; drop table y", D::SQLite, 0,
         true},
        {"create trigger t after insert on x begin select 1; end select; drop table y", D::SQLite,
         std::string::npos, false}, // no END after a ";": SQLite refuses it whole
        {"select 1; create trigger t after insert on x begin select 1; end", D::SQLite, 0, true},
        {"create table t (begin int, end int); drop table y", D::SQLite, 0, true},
        {"CREATE PROCEDURE p() BEGIN SELECT 1; IF 1 THEN SELECT 2; END IF; END", D::MySQL,
         std::string::npos, false},
        {"create or replace definer = `a`@`%` procedure p() begin declare x int; "
         "set x = case when 1 then 2 end; lbl: loop leave lbl; end loop; "
         "case x when 1 then select 1; else begin select 2; end; end case; end",
         D::MySQL, std::string::npos, false},
        {"create trigger t before insert on x for each row begin set new.a = 1; end; drop table y",
         D::MySQL, 0, true},
        {"create procedure p() begin select 1; end; drop table y", D::MySQL, 0, true},
        {"create procedure p() select 1; drop table y", D::MySQL, 0, true},
        {"create procedure p() begin select begin from t; end; drop table y", D::MySQL, 0, true},
        {"create procedure p() begin select end from t; end", D::MySQL, 0, true}, // unsure: refused
        {"begin not atomic select 1; select 2; end", D::MySQL, std::string::npos, false},
        {"begin; drop table y", D::MySQL, 0, true},
        {"create table t (a int); begin select 1; end", D::MySQL, 0, true},
        {"create procedure p() begin select 1; end", D::PostgreSQL, 0, true},
        {"select 'a\\'; drop table t; -- '", D::Unknown, std::string::npos, true},
        {"select 1;", D::Unknown, 8, false},
    };
    for (const auto& C : Cases) {
        const TStatementEnd E = FirstStatement(C.Sql, C.Dialect);
        const size_t Length = C.Length == std::string::npos ? std::strlen(C.Sql) : C.Length;
        EXPECT_EQ(E.MoreFollows, C.More) << C.Sql;
        if (!C.More) {
            EXPECT_EQ(E.Length, Length) << C.Sql;
        }
    }
}

} // namespace
