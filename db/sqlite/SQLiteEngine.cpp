#include "SQLiteEngine.h"

#include "DBErrors.h"

#include <sqlite3.h>

#include <filesystem>

namespace {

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
        sqlite3_stmt* Stmt = nullptr;
        const char* Tail = nullptr;
        int Rc = sqlite3_prepare_v2(Db, Sql.data(), int(Sql.size()), &Stmt, &Tail);
        if (Rc != SQLITE_OK) Raise(Db, Rc);
        auto Result = std::make_unique<TSQLiteStatement>(Db, Stmt);
        if (!Stmt) throw EDBEngineError({"Der SQL-Text enthält keine Anweisung"}, SQLITE_MISUSE);

        // SQLite prepares only the first statement; anything but blanks and comments after it
        // would be skipped silently, so it is refused.
        const char* End = Sql.data() + Sql.size();
        if (Tail && Tail < End) {
            sqlite3_stmt* Next = nullptr;
            Rc = sqlite3_prepare_v2(Db, Tail, int(End - Tail), &Next, nullptr);
            sqlite3_finalize(Next);
            if (Rc != SQLITE_OK) Raise(Db, Rc);
            if (Next)
                throw EDBEngineError({"Der SQL-Text enthält mehr als eine Anweisung; "
                                      "es wird immer nur eine ausgeführt"},
                                     SQLITE_MISUSE);
        }
        return Result;
    }

    bool Alive() const override { return true; }

private:
    sqlite3* Db;
};

} // namespace

std::unique_ptr<IConnection> ConnectSQLite(const std::string& Path) {
    std::error_code Ec;
    const auto Folder = std::filesystem::path(Path).parent_path();
    if (!Folder.empty()) std::filesystem::create_directories(Folder, Ec);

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
