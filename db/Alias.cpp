#include "Alias.h"

#include "DBErrors.h"
#include "odbc/OdbcEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string S) {
    for (auto& C : S) C = char(std::toupper(static_cast<unsigned char>(C)));
    return S;
}

std::string Trim(const std::string& S) {
    const auto B = S.find_first_not_of(" \t\r\n");
    if (B == std::string::npos) return {};
    const auto E = S.find_last_not_of(" \t\r\n");
    return S.substr(B, E - B + 1);
}

std::string Home() {
    const char* H = std::getenv("HOME");
    return H && *H ? H : "/tmp";
}

std::string XdgDir(const char* Variable, const char* Fallback) {
    const char* V = std::getenv(Variable);
    if (V && *V == '/') return V;
    return Home() + "/" + Fallback;
}

[[noreturn]] void Fail(const std::string& Alias, const std::string& Problem) {
    throw EDatabaseError("Alias '" + Alias + "': " + Problem);
}

} // namespace

std::string TAliasConfig::Param(const std::string& Key) const {
    auto It = Params.find(Key);
    return It == Params.end() ? std::string() : It->second;
}

std::string AliasFilePath() {
    const char* F = std::getenv(AliasFileVariable);
    if (F && *F) return F;
    return XdgDir("XDG_CONFIG_HOME", ".config") + "/klsqlzugriff/aliases.ini";
}

std::string DefaultDatabasePath() {
    return XdgDir("XDG_DATA_HOME", ".local/share") + "/klsqlzugriff/dbkl.sqlite";
}

TAliasConfig LoadAlias(const std::string& Name) {
    const std::string File = AliasFilePath();
    std::error_code Ec;
    const bool Given = std::getenv(AliasFileVariable) && *std::getenv(AliasFileVariable);
    if (!Given && !fs::exists(File, Ec)) {
        TAliasConfig Default{Name, "SQLITE", {{"DATABASE", DefaultDatabasePath()}}, {}};
        return Default;
    }
    return LoadAliasFrom(Name, File);
}

TAliasConfig LoadAliasFrom(const std::string& Name, const std::string& File) {
    std::ifstream In(File, std::ios::binary);
    if (!In) Fail(Name, "Konfigurationsdatei " + File + " kann nicht gelesen werden");

    TAliasConfig Config;
    Config.Name = Name;
    bool InSection = false, Found = false;
    std::string Line;
    int LineNo = 0;
    while (std::getline(In, Line)) {
        ++LineNo;
        if (LineNo == 1 && Line.rfind("\xEF\xBB\xBF", 0) == 0) Line.erase(0, 3); // editors' BOM
        Line = Trim(Line);
        if (Line.empty() || Line[0] == ';' || Line[0] == '#') continue;
        if (Line.front() == '[') {
            const auto Close = Line.find(']');
            if (Close == std::string::npos)
                Fail(Name, File + ", Zeile " + std::to_string(LineNo) + ": ungültiger Abschnitt");
            InSection = Upper(Trim(Line.substr(1, Close - 1))) == Upper(Name);
            Found |= InSection;
            continue;
        }
        if (!InSection) continue;
        const auto Eq = Line.find('=');
        if (Eq == std::string::npos)
            Fail(Name, File + ", Zeile " + std::to_string(LineNo) + ": '=' fehlt");
        const std::string Key = Upper(Trim(Line.substr(0, Eq)));
        const std::string Value = Trim(Line.substr(Eq + 1));
        if (Key == "PASSWORD" || Key == "PASSWORT" || Key == "PWD")
            Fail(Name, "Passwörter werden nicht in " + File + " gespeichert; Eintrag " + Key +
                           " entfernen");
        if (Key == "DRIVER")
            Config.Driver = Upper(Value);
        else if (Key == "USER NAME")
            Config.UserName = Value;
        else
            Config.Params[Key] = Value;
    }
    if (!Found) Fail(Name, "kein Abschnitt [" + Name + "] in " + File);
    if (Config.Driver.empty()) Fail(Name, "Eintrag DRIVER fehlt in " + File);

    if (Config.Driver == "SQLITE") {
        std::string Path = Config.Param("DATABASE");
        if (Path.empty()) Fail(Name, "Eintrag DATABASE fehlt in " + File);
        if (Path.rfind("~/", 0) == 0) Path = Home() + Path.substr(1);
        if (fs::path(Path).is_relative()) Path = (fs::path(File).parent_path() / Path).string();
        Config.Params["DATABASE"] = Path;
    } else if (Config.Driver == "POSTGRES") {
        if (Config.Params.find("CONNECTION") == Config.Params.end())
            Fail(Name, "Eintrag CONNECTION fehlt in " + File);
    } else if (Config.Driver == "ODBC") {
        const bool Dsn = !Config.Param("DSN").empty(), Conn = !Config.Param("CONNECTION").empty();
        if (Dsn == Conn) Fail(Name, "für ODBC genau einen der Einträge DSN und CONNECTION angeben");
        try {
            OdbcConnectionString(Config, nullptr);
        } catch (const EDatabaseError& E) {
            Fail(Name, E.what());
        }
    } else {
        Fail(Name, "unbekannter Treiber '" + Config.Driver + "' (bekannt: SQLITE, POSTGRES, ODBC)");
    }
    return Config;
}
