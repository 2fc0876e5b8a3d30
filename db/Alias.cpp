/*
 * Turns one section of an ini file into a checked TAliasConfig and adjusts the host list of a
 * loaded one. LoadAlias chooses the path and either returns the embedded SQLite default or goes on
 * to LoadAliasFrom, which takes the whole file into memory, parses it line by line and then checks
 * the entries the driver needs. Problems in the file are raised through Fail, which puts the alias
 * name into the message. RotateHosts and ServedHostIndex work on the CONNECTION text and leave its
 * syntax to the engine modules.
 */
#include "Alias.h"

#include "Ascii.h"
#include "DBErrors.h"
#include "PlatformTexts.h"
#include "odbc/ConnectionString.h"
#include "postgres/PostgresEngine.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stripping \r as well lets files with CRLF line ends parse like those with LF.
std::string Trim(const std::string& S) {
    const auto B = S.find_first_not_of(" \t\r\n");
    if (B == std::string::npos) return {};
    const auto E = S.find_last_not_of(" \t\r\n");
    return S.substr(B, E - B + 1);
}

// The user's home folder: $HOME, else the account's. Never a shared folder: whoever can write
// there could plant an alias and collect the login.
std::string Home() {
    const char* H = std::getenv("HOME");
    if (H && *H) return H;
    // Found->pw_dir points into this buffer, so the path must be copied into the returned string
    // before the buffer goes.
    std::vector<char> Buf(16384);
    passwd Pw{}, *Found = nullptr;
    if (getpwuid_r(getuid(), &Pw, Buf.data(), Buf.size(), &Found) == 0 && Found && Found->pw_dir &&
        *Found->pw_dir)
        return Found->pw_dir;
    throw EDatabaseError(SNoHomeFolder);
}

// A relative value is ignored, as the XDG specification asks. Home() runs only for the fallback,
// so an absolute value works even without a home folder.
std::string XdgDir(const char* Variable, const char* Fallback) {
    const char* V = std::getenv(Variable);
    if (V && *V == '/') return V;
    return Home() + "/" + Fallback;
}

[[noreturn]] void Fail(const std::string& Alias, const std::string& Problem) {
    throw EDatabaseError(Format(SAliasProblem, {Alias, Problem}));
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
    // A path named by the variable never falls back to the default database: if that file is
    // missing, LoadAliasFrom fails.
    const bool Given = std::getenv(AliasFileVariable) && *std::getenv(AliasFileVariable);
    if (!Given && !fs::exists(File, Ec)) {
        TAliasConfig Default{Name, "SQLITE", {{"DATABASE", DefaultDatabasePath()}}, {}, true};
        return Default;
    }
    return LoadAliasFrom(Name, File);
}

namespace {

// The file's whole content. Only a regular file up to MaxAliasFileBytes is read: a device or
// a huge file would keep the command reading until memory runs out, a FIFO forever.
std::string ReadAliasFile(const std::string& Name, const std::string& File) {
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer. The type
    // is then checked on the descriptor, so the file checked is the one read.
    const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat St {};
    if (Fd < 0 || ::fstat(Fd, &St) != 0) {
        if (Fd >= 0) ::close(Fd);
        if (::stat(File.c_str(), &St) == 0 && S_ISDIR(St.st_mode))
            Fail(Name, Format(SAliasFileIsFolder, File));
        Fail(Name, Format(SAliasFileUnreadable, File));
    }
    std::string Text;
    // Noted rather than thrown, so that the descriptor is closed before Fail leaves the function.
    const char* Problem = nullptr;
    if (S_ISDIR(St.st_mode))
        Problem = SAliasFileIsFolder;
    else if (!S_ISREG(St.st_mode))
        Problem = SAliasFileNotRegular;
    else if (St.st_size > MaxAliasFileBytes)
        Problem = SAliasFileTooLarge;
    else {
        // The size may change while reading; one byte more than allowed tells.
        Text.resize(size_t(MaxAliasFileBytes) + 1);
        size_t Got = 0;
        // One read may deliver less than asked for; the loop goes on until end of file, an error
        // or a full buffer.
        for (ssize_t N; Got < Text.size(); Got += size_t(N)) {
            N = ::read(Fd, Text.data() + Got, Text.size() - Got);
            if (N == 0) break;
            if (N < 0) {
                Problem = SAliasFileUnreadable;
                break;
            }
        }
        Text.resize(Got);
        if (!Problem && Got > size_t(MaxAliasFileBytes)) Problem = SAliasFileTooLarge;
    }
    ::close(Fd);
    if (Problem) Fail(Name, Format(Problem, File));
    return Text;
}

} // namespace

TAliasConfig LoadAliasFrom(const std::string& Name, const std::string& File) {
    std::istringstream In(ReadAliasFile(Name, File));

    TAliasConfig Config;
    Config.Name = Name;
    bool InSection = false, Found = false;
    std::string Line;
    int LineNo = 0;
    while (std::getline(In, Line)) {
        ++LineNo;
        if (LineNo == 1 && Line.rfind("\xEF\xBB\xBF", 0) == 0) Line.erase(0, 3); // editors' BOM
        Line = Trim(Line);
        // Only a whole line can be a comment: connection strings contain semicolons, so one after
        // a value stays part of it.
        if (Line.empty() || Line[0] == ';' || Line[0] == '#') continue;
        if (Line.front() == '[') {
            const auto Close = Line.find(']');
            if (Close == std::string::npos)
                Fail(Name, File + ", Zeile " + std::to_string(LineNo) + ": ungültiger Abschnitt");
            // Case and inner blanks do not matter: "[ dbkl ]" matches DBKL. Sections of the same
            // name add up, a later entry replacing an earlier one.
            InSection = AsciiUpper(Trim(Line.substr(1, Close - 1))) == AsciiUpper(Name);
            Found |= InSection;
            continue;
        }
        if (!InSection) continue;
        // The first equals sign splits, so "CONNECTION = host=a dbname=b" keeps "host=a dbname=b"
        // whole as its value.
        const auto Eq = Line.find('=');
        if (Eq == std::string::npos)
            Fail(Name, Format(SAliasLineNoEquals, {File, std::to_string(LineNo)}));
        const std::string Key = AsciiUpper(Trim(Line.substr(0, Eq)));
        const std::string Value = Trim(Line.substr(Eq + 1));
        // The message names the key only, never the password itself.
        if (Key == "PASSWORD" || Key == "PASSWORT" || Key == "PWD")
            Fail(Name, Format(SAliasPasswordStored, {File, Key}));
        if (Key == "DRIVER")
            Config.Driver = AsciiUpper(Value);
        else if (Key == "USER NAME")
            Config.UserName = Value;
        else
            Config.Params[Key] = Value;
    }
    if (!Found) Fail(Name, Format(SAliasNoSection, {Name, File}));
    if (Config.Driver.empty()) Fail(Name, Format(SAliasEntryMissing, {"DRIVER", File}));

    if (Config.Driver == "SQLITE") {
        std::string Path = Config.Param("DATABASE");
        if (Path.empty()) Fail(Name, Format(SAliasEntryMissing, {"DATABASE", File}));
        // With home /home/u, "~/a.sqlite" becomes "/home/u/a.sqlite"; substr(1) keeps the slash.
        // This must precede the relative test, which would otherwise put the path under the ini
        // file's folder.
        if (Path.rfind("~/", 0) == 0) Path = Home() + Path.substr(1);
        if (fs::path(Path).is_relative()) Path = (fs::path(File).parent_path() / Path).string();
        Config.Params["DATABASE"] = Path;
    } else if (Config.Driver == "POSTGRES") {
        // Looks for the entry itself, not its text: an empty CONNECTION passes here and goes on to
        // the check below.
        if (Config.Params.find("CONNECTION") == Config.Params.end())
            Fail(Name, Format(SAliasEntryMissing, {"CONNECTION", File}));
        // Before any login is asked for a text that cannot connect.
        CheckPostgresConnInfo(Name, Config.Param("CONNECTION"));
    } else if (Config.Driver == "ODBC") {
        const bool Dsn = !Config.Param("DSN").empty(), Conn = !Config.Param("CONNECTION").empty();
        // Equal means both or neither are filled in; exactly one is required.
        if (Dsn == Conn) Fail(Name, SAliasOdbcOneOf);
        try {
            // Called only for its checks; the string is dropped, and an error is raised again with
            // the alias name.
            OdbcConnectionString(Config, nullptr);
        } catch (const EDatabaseError& E) {
            Fail(Name, E.what());
        }
    } else {
        Fail(Name, Format(SAliasUnknownDriver, Config.Driver));
    }
    return Config;
}

int ServedHostIndex(const TAliasConfig& Alias, const std::string& Host) {
    const auto Conn = Alias.Params.find("CONNECTION");
    // An alias with only a DSN has no CONNECTION to search.
    if (Host.empty() || Alias.Driver != "ODBC" || Conn == Alias.Params.end()) return -1;
    return OdbcServerIndex(Conn->second, Host);
}

void RotateHosts(TAliasConfig& Alias, unsigned Shift) {
    if (Shift == 0) return;
    // find, unlike operator[], adds no empty CONNECTION to an alias without one.
    const auto Conn = Alias.Params.find("CONNECTION");
    if (Conn == Alias.Params.end()) return;
    if (Alias.Driver == "POSTGRES")
        Conn->second = RotatePostgresHosts(Conn->second, Shift);
    else if (Alias.Driver == "ODBC")
        Conn->second = RotateOdbcServers(Conn->second, Shift);
}
