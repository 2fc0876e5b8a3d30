#include "SQLiteEngine.h"

#include "DBErrors.h"
#include "PlatformTexts.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace {

// True when Text holds only blanks, comments and semicolons: what SQLite leaves after the
// last statement. An unterminated block comment runs to the end, as SQLite reads it.
bool OnlyBlanksAndComments(std::string_view Text) {
    size_t I = 0;
    const size_t N = Text.size();
    while (I < N) {
        const char C = Text[I];
        if (C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\v' || C == ';') {
            ++I;
        } else if (Text.substr(I, 2) == "--") {
            const auto E = Text.find('\n', I);
            I = E == std::string_view::npos ? N : E + 1;
        } else if (Text.substr(I, 2) == "/*") {
            const auto E = Text.find("*/", I + 2);
            I = E == std::string_view::npos ? N : E + 2;
        } else {
            return false;
        }
    }
    return true;
}

[[noreturn]] void Raise(sqlite3* Db, int Code) {
    const char* Msg = Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Code);
    throw EDBEngineError({Msg ? Msg : ""}, Db ? sqlite3_extended_errcode(Db) : Code);
}

class TSQLiteStatement : public IStatement {
public:
    TSQLiteStatement(sqlite3* Db, sqlite3_stmt* Stmt) : Db(Db), Stmt(Stmt) {}
    ~TSQLiteStatement() override { sqlite3_finalize(Stmt); }
    TSQLiteStatement(const TSQLiteStatement&) = delete;
    TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

    bool YieldsRows() const override { return sqlite3_column_count(Stmt) > 0; }

    std::optional<std::string> UnboundParameter() const override {
        const int N = sqlite3_bind_parameter_count(Stmt);
        if (N == 0) return std::nullopt;
        // "?5" leaves slots 1 to 4 without a name, as a bare "?" is: a name is more telling.
        for (int I = 1; I <= N; ++I)
            if (const char* Name = sqlite3_bind_parameter_name(Stmt, I)) return std::string(Name);
        return std::string("?");
    }

    std::vector<std::string> FieldNames() const override {
        std::vector<std::string> Names;
        for (int I = 0, N = sqlite3_column_count(Stmt); I < N; ++I) {
            const char* Name = sqlite3_column_name(Stmt, I);
            Names.emplace_back(Name ? Name : "");
        }
        return Names;
    }

    void Execute(TResultSet* Rows) override {
        const int N = sqlite3_column_count(Stmt);
        for (;;) {
            const int Rc = sqlite3_step(Stmt);
            if (Rc == SQLITE_DONE) break;
            if (Rc != SQLITE_ROW) {
                sqlite3_reset(Stmt);
                Raise(Db, Rc);
            }
            if (!Rows) continue;
            Rows->BeginRow();
            for (int I = 0; I < N; ++I) {
                switch (sqlite3_column_type(Stmt, I)) {
                case SQLITE_INTEGER: Rows->AddInteger(sqlite3_column_int64(Stmt, I)); break;
                case SQLITE_FLOAT: Rows->AddFloat(sqlite3_column_double(Stmt, I)); break;
                case SQLITE_TEXT: {
                    auto* P = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, I));
                    Rows->AddText({P, size_t(sqlite3_column_bytes(Stmt, I))});
                    break;
                }
                case SQLITE_BLOB: {
                    auto* P = static_cast<const char*>(sqlite3_column_blob(Stmt, I));
                    Rows->AddBlob({P, size_t(sqlite3_column_bytes(Stmt, I))});
                    break;
                }
                default: Rows->AddNull();
                }
            }
            Rows->EndRow();
        }
        sqlite3_reset(Stmt);
    }

private:
    sqlite3* Db;
    sqlite3_stmt* Stmt;
};

class TSQLiteConnection : public IConnection {
public:
    explicit TSQLiteConnection(sqlite3* Db) : Db(Db) {}
    ~TSQLiteConnection() override { sqlite3_close_v2(Db); }
    TSQLiteConnection(const TSQLiteConnection&) = delete;
    TSQLiteConnection& operator=(const TSQLiteConnection&) = delete;

    std::unique_ptr<IStatement> Prepare(std::string_view Sql) override {
        // SQLite would end the statement at a zero and run what comes before it.
        if (Sql.find('\0') != std::string_view::npos)
            throw EDBEngineError({SZeroCharInSQL}, SQLITE_MISUSE);
        sqlite3_stmt* Stmt = nullptr;
        const char* Tail = nullptr;
        const int Rc = sqlite3_prepare_v2(Db, Sql.data(), int(Sql.size()), &Stmt, &Tail);
        if (Rc != SQLITE_OK) Raise(Db, Rc);
        auto Result = std::make_unique<TSQLiteStatement>(Db, Stmt);
        if (!Stmt) throw EDBEngineError({SNoStatementInSQL}, SQLITE_MISUSE);

        // SQLite prepares only the first statement and would skip the rest silently. The rest
        // is judged by its text, not prepared: it may well depend on the first one running.
        const char* End = Sql.data() + Sql.size();
        if (Tail && !OnlyBlanksAndComments({Tail, size_t(End - Tail)}))
            throw EDBEngineError({SMoreThanOneStatement}, SQLITE_MISUSE);
        return Result;
    }

    bool Alive() const override { return true; }

private:
    sqlite3* Db;
};

} // namespace

namespace {

// Folders and database files this program creates are the user's alone: the database holds
// whatever the user stores in it. SQLite gives its journal files the database's mode.
void CreatePrivateFolders(const std::filesystem::path& Folder) {
    std::error_code Ec;
    if (Folder.empty() || std::filesystem::exists(Folder, Ec)) return;
    if (Folder.has_parent_path() && Folder.parent_path() != Folder)
        CreatePrivateFolders(Folder.parent_path());
    ::mkdir(Folder.c_str(), 0700);
}

void CreatePrivateFile(const std::string& Path) {
    if (Path.empty() || Path == ":memory:") return;
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd >= 0) ::close(Fd);
}

} // namespace

std::unique_ptr<IConnection> ConnectSQLite(const std::string& Path) {
    CreatePrivateFolders(std::filesystem::path(Path).parent_path());
    CreatePrivateFile(Path);

    sqlite3* Db = nullptr;
    const int Rc =
        sqlite3_open_v2(Path.c_str(), &Db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (Rc != SQLITE_OK) {
        std::string Msg = Db ? sqlite3_errmsg(Db) : sqlite3_errstr(Rc);
        sqlite3_close_v2(Db);
        throw EDBEngineError({Msg + ": " + Path}, Rc);
    }
    sqlite3_extended_result_codes(Db, 1);
    sqlite3_busy_timeout(Db, 5000);
    return std::make_unique<TSQLiteConnection>(Db);
}
