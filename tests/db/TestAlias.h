#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A temporary folder with an aliases.ini that the data layer reads while the object lives.
class TTempAlias {
public:
    TTempAlias() {
        char Pattern[] = "/tmp/kl-db-test.XXXXXX";
        Dir = mkdtemp(Pattern);
        File = Dir + "/aliases.ini";
        setenv("KLDB_ALIASES", File.c_str(), 1);
    }
    ~TTempAlias() {
        unsetenv("KLDB_ALIASES");
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
    }
    TTempAlias(const TTempAlias&) = delete;
    TTempAlias& operator=(const TTempAlias&) = delete;

    void Write(const std::string& Ini) const { std::ofstream(File, std::ios::binary) << Ini; }
    // [DBKL] as an SQLite file in the folder.
    std::string UseSQLite(const std::string& Extra = "") const {
        const std::string Db = Dir + "/dbkl.sqlite";
        Write("[DBKL]\nDRIVER = SQLITE\nDATABASE = " + Db + "\n" + Extra);
        return Db;
    }

    std::string Dir;
    std::string File;
};
