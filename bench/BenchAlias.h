#pragma once
// A private alias for a benchmark: "DBKL" as a SQLite file in a new temporary folder, which the
// benchmark removes when it ends.

#include <cstdlib>
#include <fstream>
#include <string>

// Makes the folder (from a mkdtemp pattern such as "/tmp/kl-bench.XXXXXX"), writes its
// aliases.ini and points KLDB_ALIASES at it; returns the folder.
inline std::string PrivateSqliteAlias(std::string Pattern) {
    const std::string Folder = mkdtemp(Pattern.data());
    std::ofstream(Folder + "/aliases.ini")
        << "[DBKL]\nDRIVER=SQLITE\nDATABASE=" << Folder << "/bench.sqlite\n";
    setenv("KLDB_ALIASES", (Folder + "/aliases.ini").c_str(), 1);
    return Folder;
}
