#include "Alias.h"
#include "DBErrors.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

namespace {

TEST(Alias, WithoutConfigurationDBKLIsTheEmbeddedDefault) {
    char Pattern[] = "/tmp/kl-home.XXXXXX";
    const std::string Home = mkdtemp(Pattern);
    unsetenv("KLDB_ALIASES");
    setenv("XDG_CONFIG_HOME", (Home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (Home + "/data").c_str(), 1);
    const TAliasConfig A = LoadAlias("DBKL");
    EXPECT_EQ(A.Driver, "SQLITE");
    EXPECT_EQ(A.Param("DATABASE"), Home + "/data/klsqlzugriff/dbkl.sqlite");
    EXPECT_FALSE(A.UserName);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(Home);
}

TEST(Alias, ValidFiles) {
    TTempAlias T;
    T.Write("; comment\n[OTHER]\nDRIVER=POSTGRES\n\n[dbkl]\n  driver = sqlite \n"
            "DATABASE = sub/x.db\nUSER NAME = anna\n");
    TAliasConfig A = LoadAlias("DBKL");
    EXPECT_EQ(A.Driver, "SQLITE");
    EXPECT_EQ(A.Param("DATABASE"), T.Dir + "/sub/x.db"); // relative to the ini file
    EXPECT_EQ(A.UserName.value_or("-"), "anna");

    T.Write("\xEF\xBB\xBF[DBKL]\r\nDRIVER=POSTGRES\r\nCONNECTION=host=127.0.0.1 dbname=kl\r\n");
    A = LoadAlias("DBKL");
    EXPECT_EQ(A.Driver, "POSTGRES");
    EXPECT_EQ(A.Param("CONNECTION"), "host=127.0.0.1 dbname=kl");
}

TEST(Alias, BrokenConfigurationNamesAliasAndProblem) {
    struct Case {
        const char* Ini;
        const char* Expected; // part of the message after "Alias 'DBKL': "
    } const Cases[] = {
        {"[DBKL]\nDRIVER=ORACLE\n", "unbekannter Treiber 'ORACLE'"},
        {"[DBKL]\nDATABASE=x\n", "Eintrag DRIVER fehlt"},
        {"[DBKL]\nDRIVER=SQLITE\n", "Eintrag DATABASE fehlt"},
        {"[DBKL]\nDRIVER=POSTGRES\n", "Eintrag CONNECTION fehlt"},
        {"[DBKL]\nDRIVER=POSTGRES\nCONNECTION=x\nPASSWORD=geheim\n", "Passwörter werden nicht"},
        {"[OTHER]\nDRIVER=SQLITE\n", "kein Abschnitt [DBKL]"},
        {"[DBKL\n", "ungültiger Abschnitt"},
        {"[DBKL]\nDRIVER=ODBC\n", "genau einen der Einträge DSN und CONNECTION"},
        {"[DBKL]\nDRIVER=ODBC\nDSN=a\nCONNECTION=Driver=x\n", "genau einen der Einträge"},
        {"[DBKL]\nDRIVER=ODBC\nDSN=x\nPWD=geheim\n", "Passwörter werden nicht"},
        {"[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver=x;Pwd={geheim}\n", "enthält ein Passwort"},
        {"[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver=x; password = geheim\n", "ein Passwort"},
        {"[DBKL]\nDRIVER=ODBC\nCONNECTION=Driver=x;Server={geheim\n", "'}' fehlt"},
        {"[DBKL]\nDRIVER=ODBC\nDSN=a;PWD=geheim\n", "ungültiger Name"},
        {"[DBKL]\nDRIVER\n", "'=' fehlt"},
    };
    TTempAlias T;
    for (const auto& C : Cases) {
        T.Write(C.Ini);
        try {
            LoadAlias("DBKL");
            ADD_FAILURE() << C.Ini;
        } catch (const EDatabaseError& E) {
            const std::string M = E.what();
            EXPECT_EQ(M.rfind("Alias 'DBKL': ", 0), 0u) << M;
            EXPECT_NE(M.find(C.Expected), std::string::npos) << M;
            EXPECT_EQ(M.find("geheim"), std::string::npos) << M; // a secret is never echoed
        }
    }
    std::filesystem::remove(T.File);
    EXPECT_THROW(LoadAlias("DBKL"), EDatabaseError); // named file missing: no silent default
}

} // namespace
