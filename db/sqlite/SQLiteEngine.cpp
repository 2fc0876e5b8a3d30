#include "SQLiteEngine.h"

#include "DBErrors.h"
#include "PlatformTexts.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

using TDb = std::shared_ptr<sqlite3>;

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

struct TStmtDeleter {
    void operator()(sqlite3_stmt* S) const { sqlite3_finalize(S); }
};
using TStmt = std::unique_ptr<sqlite3_stmt, TStmtDeleter>;

// Prepares Sql, or returns null when SQLite refuses it.
TStmt TryPrepare(sqlite3* Db, const std::string& Sql) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(Db, Sql.c_str(), int(Sql.size()), &S, nullptr) != SQLITE_OK) {
        sqlite3_finalize(S);
        return nullptr;
    }
    return TStmt(S);
}

// Resets a statement on every way out, so no lock outlives the command.
struct TResetGuard {
    sqlite3_stmt* S;
    ~TResetGuard() { sqlite3_reset(S); }
};

void AddColumns(sqlite3_stmt* Stmt, int N, TResultSet& Rows) {
    Rows.BeginRow();
    for (int I = 0; I < N; ++I) {
        switch (sqlite3_column_type(Stmt, I)) {
        case SQLITE_INTEGER: Rows.AddInteger(sqlite3_column_int64(Stmt, I)); break;
        case SQLITE_FLOAT: Rows.AddFloat(sqlite3_column_double(Stmt, I)); break;
        case SQLITE_TEXT: {
            auto* P = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, I));
            Rows.AddText({P, size_t(sqlite3_column_bytes(Stmt, I))});
            break;
        }
        case SQLITE_BLOB: {
            auto* P = static_cast<const char*>(sqlite3_column_blob(Stmt, I));
            Rows.AddBlob({P, size_t(sqlite3_column_bytes(Stmt, I))});
            break;
        }
        default: Rows.AddNull();
        }
    }
    Rows.EndRow();
}

std::string Quoted(const char* Name) {
    std::string Q = "\"";
    for (const char* P = Name; *P; ++P) {
        if (*P == '"') Q += '"';
        Q += *P;
    }
    return Q + '"';
}

// The schemas a statement may read, without the connection's private "temp".
std::vector<std::string> Schemas(sqlite3* Db) {
    std::vector<std::string> Names;
    for (int I = 0; const char* Name = sqlite3_db_name(Db, I); ++I)
        if (std::strcmp(Name, "temp") != 0) Names.emplace_back(Name);
    return Names;
}

// A read transaction may be held past the command only where it blocks no writer: WAL files
// (and private in-memory databases). The journal mode is only read, never changed.
bool AllInWalMode(sqlite3* Db) {
    for (const std::string& Schema : Schemas(Db)) {
        const char* File = sqlite3_db_filename(Db, Schema.c_str());
        if (!File || !*File) continue;
        TStmt Mode = TryPrepare(Db, "PRAGMA " + Quoted(Schema.c_str()) + ".journal_mode");
        if (!Mode || sqlite3_step(Mode.get()) != SQLITE_ROW) return false;
        auto* Text = reinterpret_cast<const char*>(sqlite3_column_text(Mode.get(), 0));
        if (!Text || sqlite3_stricmp(Text, "wal") != 0) return false;
    }
    return true;
}

// Functions whose value changes between two runs of the same text on the same data; a
// statement calling one is run once and its rows kept, never re-stepped.
bool CallsVolatileFunction(sqlite3* Db, const char* Sql) {
    TStmt Plan = TryPrepare(Db, std::string("EXPLAIN ") + Sql);
    if (!Plan) return true;
    static const char* const Volatile[] = {
        "random",        "randomblob",        "changes",
        "total_changes", "last_insert_rowid", "date",
        "time",          "datetime",          "julianday",
        "strftime",      "unixepoch",         "current_timestamp",
        "current_date",  "current_time",      "timediff"};
    while (sqlite3_step(Plan.get()) == SQLITE_ROW) {
        auto* Op = reinterpret_cast<const char*>(sqlite3_column_text(Plan.get(), 1));
        auto* P4 = reinterpret_cast<const char*>(sqlite3_column_text(Plan.get(), 5));
        if (!Op || !P4) continue;
        if (std::strcmp(Op, "VFilter") == 0) return true; // a virtual table may change
        if (std::strstr(Op, "Func") == nullptr && std::strncmp(Op, "Agg", 3) != 0) continue;
        const char* Paren = std::strchr(P4, '(');
        if (!Paren) continue;
        const std::string_view Name(P4, size_t(Paren - P4));
        for (const char* V : Volatile)
            if (Name == V) return true;
    }
    return false;
}

// The statement's text without its closing semicolon, ready to be wrapped in a subquery.
std::string Body(const char* Sql) {
    std::string S = Sql;
    while (!S.empty() && (std::isspace(static_cast<unsigned char>(S.back())) || S.back() == ';'))
        S.pop_back();
    return S;
}

// Rows of a read-only, deterministic statement re-stepped on demand inside one read
// transaction. The transaction is pinned by a statement over every schema's catalogue that is
// left on its first row: SQLite keeps a connection's read snapshot while any of its statements
// is active, so every re-step sees the data the count saw.
class TSQLiteCursor : public IRowCursor {
public:
    TSQLiteCursor(TDb Db, TStmt Pin, TStmt Reader, TStmt Skipper, int64_t Rows)
        : Db(std::move(Db)), Pin(std::move(Pin)), Reader(std::move(Reader)),
          Skipper(std::move(Skipper)), Rows(Rows) {}
    ~TSQLiteCursor() override { Close(); }

    int64_t RowCount() const override { return Rows; }

    void Fetch(int64_t First, int64_t Count, TResultSet& Out) override {
        if (!Pin) throw EDBEngineError({"Die Ergebnismenge ist geschlossen"}, SQLITE_MISUSE);
        Position(First);
        sqlite3_stmt* S = Active;
        const int N = sqlite3_column_count(S);
        for (int64_t I = 0; I < Count; ++I) {
            const int Rc = sqlite3_step(S);
            if (Rc != SQLITE_ROW) Lost(Rc);
            AddColumns(S, N, Out);
            ++Pos;
        }
    }

    void Close() noexcept override {
        Reader.reset();
        Skipper.reset();
        Pin.reset(); // ends the read transaction
        Active = nullptr;
    }

private:
    // Makes the next step return row First.
    void Position(int64_t First) {
        if (Active && First >= Pos && (First - Pos < 4096 || !Skipper)) {
            Skip(First - Pos);
            return;
        }
        // Farther off, the wrapped text skips inside SQLite without handing rows out.
        if (Skipper) {
            sqlite3_reset(Skipper.get());
            sqlite3_bind_int64(Skipper.get(), 1, First);
            Active = Skipper.get();
            Pos = First;
            return;
        }
        sqlite3_reset(Reader.get());
        Active = Reader.get();
        Pos = 0;
        Skip(First);
    }

    void Skip(int64_t N) {
        for (; N > 0; --N, ++Pos) {
            const int Rc = sqlite3_step(Active);
            if (Rc != SQLITE_ROW) Lost(Rc);
        }
    }

    [[noreturn]] void Lost(int Rc) {
        Active = nullptr;
        if (Rc == SQLITE_DONE)
            throw EDBEngineError({"Die Ergebnismenge hat weniger Zeilen als gezählt"}, Rc);
        Raise(Db.get(), Rc);
    }

    TDb Db;
    TStmt Pin, Reader, Skipper;
    sqlite3_stmt* Active = nullptr;
    int64_t Pos = 0;
    int64_t Rows;
};

class TSQLiteStatement : public IStatement {
public:
    TSQLiteStatement(TDb Db, sqlite3_stmt* Stmt) : Db(std::move(Db)), Stmt(Stmt) {}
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
        TResetGuard Reset{Stmt};
        const int N = sqlite3_column_count(Stmt);
        for (;;) {
            const int Rc = sqlite3_step(Stmt);
            if (Rc == SQLITE_DONE) break;
            if (Rc != SQLITE_ROW) Raise(Db.get(), Rc);
            if (Rows) AddColumns(Stmt, N, *Rows);
        }
    }

    std::unique_ptr<IRowCursor> OpenCursor() override {
        sqlite3* D = Db.get();
        const char* Sql = sqlite3_sql(Stmt);
        if (!Sql || !sqlite3_stmt_readonly(Stmt) || !AllInWalMode(D) ||
            CallsVolatileFunction(D, Sql))
            return nullptr;

        std::string PinSql = "SELECT 0";
        for (const std::string& Schema : Schemas(D))
            PinSql += " + (SELECT count(*) FROM " + Quoted(Schema.c_str()) + ".sqlite_schema)";
        TStmt Pin = TryPrepare(D, PinSql);
        if (!Pin) return nullptr;
        const int PinRc = sqlite3_step(Pin.get());
        if (PinRc != SQLITE_ROW) Raise(D, PinRc);

        // Counting: SQLite's own count over the text as a subquery reads no columns at all.
        // A text that is no subquery (PRAGMA, EXPLAIN) is run once and its rows kept.
        const std::string Text = Body(Sql);
        TStmt Count = TryPrepare(D, "SELECT count(*) FROM (" + Text + "\n)");
        if (!Count) return nullptr;
        const int CountRc = sqlite3_step(Count.get());
        if (CountRc != SQLITE_ROW) Raise(D, CountRc);
        const int64_t Rows = sqlite3_column_int64(Count.get(), 0);
        TStmt Skipper = TryPrepare(D, "SELECT * FROM (" + Text + "\n) LIMIT -1 OFFSET ?1");
        if (Skipper && sqlite3_column_count(Skipper.get()) != sqlite3_column_count(Stmt))
            Skipper.reset();
        TStmt Reader = TryPrepare(D, Sql);
        if (!Reader) Raise(D, sqlite3_errcode(D));
        return std::make_unique<TSQLiteCursor>(Db, std::move(Pin), std::move(Reader),
                                               std::move(Skipper), Rows);
    }

private:
    TDb Db;
    sqlite3_stmt* Stmt;
};

class TSQLiteConnection : public IConnection {
public:
    explicit TSQLiteConnection(TDb Db) : Db(std::move(Db)) {}

    std::unique_ptr<IStatement> Prepare(std::string_view Sql) override {
        sqlite3* D = Db.get();
        // SQLite would end the statement at a zero and run what comes before it.
        if (Sql.find('\0') != std::string_view::npos)
            throw EDBEngineError({SZeroCharInSQL}, SQLITE_MISUSE);
        sqlite3_stmt* Stmt = nullptr;
        const char* Tail = nullptr;
        const int Rc = sqlite3_prepare_v2(D, Sql.data(), int(Sql.size()), &Stmt, &Tail);
        if (Rc != SQLITE_OK) Raise(D, Rc);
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
    TDb Db;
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

// True when this call created the file.
bool CreatePrivateFile(const std::string& Path) {
    if (Path.empty() || Path == ":memory:") return false;
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd < 0) return false;
    ::close(Fd);
    return true;
}

} // namespace

std::unique_ptr<IConnection> ConnectSQLite(const std::string& Path, bool WalWhenCreated) {
    CreatePrivateFolders(std::filesystem::path(Path).parent_path());
    const bool Created = CreatePrivateFile(Path);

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
    // WAL is a property of the file and stays with it; a failure only costs the fast path.
    if (Created && WalWhenCreated)
        sqlite3_exec(Db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // Closed when the connection and every cursor still showing rows are gone.
    return std::make_unique<TSQLiteConnection>(TDb(Db, sqlite3_close_v2));
}
