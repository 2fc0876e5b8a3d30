#include "SQLiteEngine.h"

#include "DBErrors.h"
#include "Exceptions.h"
#include "PageCopy.h"
#include "PlatformTexts.h"
#include "Waiter.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

using TDb = std::shared_ptr<sqlite3>;

// A connection and a descriptor of its database file of our own, for copying the file's pages.
// The descriptor is closed with the connection, never before: closing any descriptor of a file
// drops every lock the process holds on it, the connection's too.
struct THandle {
    THandle(sqlite3* Db, int Fd) : Db(Db), Fd(Fd) {}
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    sqlite3* Db;
    int Fd;
    ~THandle() {
        sqlite3_close_v2(Db);
        if (Fd >= 0) ::close(Fd);
    }
};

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
    // Interrupted (or denied the lock) because the user cancelled.
    if ((Code & 0xff) == SQLITE_INTERRUPT || (Code & 0xff) == SQLITE_BUSY)
        if (Waiter().Cancelled()) throw ECommandCancelled(SCommandCancelled);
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

struct TPlan {
    // Calls a function whose value changes between two runs of the same text on the same
    // data: such a statement is run once and its rows kept, never re-stepped.
    bool Volatile = true;
    // Sorts its rows (no index gives their order): its first row comes after all the work.
    bool Sorts = false;
};

TPlan ReadPlan(sqlite3* Db, const char* Sql) {
    TPlan Result;
    TStmt Plan = TryPrepare(Db, std::string("EXPLAIN ") + Sql);
    if (!Plan) return Result;
    static const char* const Volatile[] = {
        "random",        "randomblob",        "changes",
        "total_changes", "last_insert_rowid", "date",
        "time",          "datetime",          "julianday",
        "strftime",      "unixepoch",         "current_timestamp",
        "current_date",  "current_time",      "timediff"};
    while (sqlite3_step(Plan.get()) == SQLITE_ROW) {
        auto* Op = reinterpret_cast<const char*>(sqlite3_column_text(Plan.get(), 1));
        auto* P4 = reinterpret_cast<const char*>(sqlite3_column_text(Plan.get(), 5));
        if (Op && std::strcmp(Op, "SorterOpen") == 0) Result.Sorts = true;
        if (!Op || !P4) continue;
        if (std::strcmp(Op, "VFilter") == 0) return Result; // a virtual table may change
        if (std::strstr(Op, "Func") == nullptr && std::strncmp(Op, "Agg", 3) != 0) continue;
        const char* Paren = std::strchr(P4, '(');
        if (!Paren) continue;
        const std::string_view Name(P4, size_t(Paren - P4));
        for (const char* V : Volatile)
            if (Name == V) return Result;
    }
    Result.Volatile = false;
    return Result;
}

// The statement's text without its closing semicolon, ready to be wrapped in a subquery.
std::string Body(const char* Sql) {
    std::string S = Sql;
    while (!S.empty() && (std::isspace(static_cast<unsigned char>(S.back())) || S.back() == ';'))
        S.pop_back();
    return S;
}

using TClock = std::chrono::steady_clock;

// While a statement steps, the window keeps working and a cancel interrupts it; a locked
// database is waited for up to five seconds in short naps, likewise responsive.
int LetWindowWork(void*) { return Waiter().Poll() ? 1 : 0; }

int WaitForLock(void*, int Tries) {
    // One start serves every connection: they all wait on this thread, one at a time (no
    // SQLite work runs while the window works meanwhile), and SQLite counts a connection's
    // tries afresh at every step and prepare, so each call's waits are timed from its first.
    static TClock::time_point Since;
    if (Tries == 0) Since = TClock::now();
    if (Waiter().Poll() || TClock::now() - Since >= std::chrono::seconds(5)) return 0;
    sqlite3_sleep(2);
    return 1;
}

void KeepResponsive(sqlite3* Db) {
    sqlite3_progress_handler(Db, 1000, &LetWindowWork, nullptr);
    sqlite3_busy_handler(Db, &WaitForLock, nullptr);
}

// A statement over every schema's catalogue, stepped to its first row: SQLite keeps a
// connection's read snapshot while any of its statements is active. Null when Db refuses it.
TStmt Pinned(sqlite3* Db) {
    std::string PinSql = "SELECT 0";
    for (const std::string& Schema : Schemas(Db))
        PinSql += " + (SELECT count(*) FROM " + Quoted(Schema.c_str()) + ".sqlite_schema)";
    TStmt Pin = TryPrepare(Db, PinSql);
    if (!Pin) return nullptr;
    const int Rc = sqlite3_step(Pin.get());
    if (Rc != SQLITE_ROW) Raise(Db, Rc);
    return Pin;
}

// Why the rows of a statement on Db cannot come from a private copy of its main file, or
// empty when they can. Inside the user's transaction the file lacks what it wrote; a
// temporary table may shadow one of the file's; an attached file would need a copy of its own.
std::string WhyNoCopy(sqlite3* Db) {
    if (!sqlite3_get_autocommit(Db)) return "transaction open";
    const char* File = sqlite3_db_filename(Db, "main");
    if (Schemas(Db).size() != 1 || !File || !*File) return "not one database file";
    if (TStmt Temp = TryPrepare(Db, "SELECT count(*) FROM temp.sqlite_schema");
        !Temp || sqlite3_step(Temp.get()) != SQLITE_ROW || sqlite3_column_int64(Temp.get(), 0))
        return "temporary objects";
    return {};
}

TSQLiteCopyPolicy& CopyPolicy() {
    static TSQLiteCopyPolicy Policy;
    return Policy;
}

// Interrupts a step of idle work that runs on well past its deadline: a sort or a sparse
// filter does its work inside one step, which no slice can split. Only long steps read the
// clock: the handler runs every 1000 instructions, and a plain step takes a few dozen.
class TStepGuard {
public:
    TStepGuard(sqlite3* Db, TClock::time_point Limit) : Db(Db), Limit(Limit) {
        sqlite3_progress_handler(Db, 1000, &Check, this);
    }
    ~TStepGuard() { KeepResponsive(Db); }
    TStepGuard(const TStepGuard&) = delete;
    TStepGuard& operator=(const TStepGuard&) = delete;

    void NextStep() { Calls = 0; }
    // True when the last step ran long enough to read the clock.
    bool LongStep() const { return Calls >= 2; }
    bool Fired() const { return FFired; }

private:
    static int Check(void* P) {
        auto* G = static_cast<TStepGuard*>(P);
        if (++G->Calls < 2 || TClock::now() < G->Limit) return 0;
        G->FFired = true;
        return 1;
    }

    sqlite3* Db;
    TClock::time_point Limit;
    int Calls = 0;
    bool FFired = false;
};

class TSQLiteCursor;
// The cursors of a connection that read their rows from its own snapshot, not from a copy.
using TReaders = std::vector<TSQLiteCursor*>;

// Rows of a read-only, deterministic statement re-stepped on demand inside one read
// transaction. The transaction is pinned by a statement over every schema's catalogue that is
// left on its first row: SQLite keeps a connection's read snapshot while any of its statements
// is active, so every re-step sees the data the count saw.
//
// Two statements of the same text (so one plan and one row order) serve the rows: the first
// takes the jumps, the second is stepped in idle time towards a row asked for in advance
// (the last page), since SQLite cannot jump to a row without passing every row before it.
// A fetch reads from whichever is nearest below its first row, or jumps.
class TSQLiteCursor : public IRowCursor {
public:
    // Sql takes the first row to return as ?1 when CanJump; Lane is it prepared.
    TSQLiteCursor(TDb Db, TStmt Pin, std::string Sql, TStmt Lane, bool CanJump, int64_t Rows)
        : Db(std::move(Db)), Pin(std::move(Pin)), Sql(std::move(Sql)), CanJump(CanJump),
          Rows(Rows) {
        Lanes[0].Stmt = std::move(Lane);
    }
    ~TSQLiteCursor() override { Close(); }

    int64_t RowCount() const override { return Rows; }

    void Fetch(int64_t First, int64_t Count, uint64_t MaxBytes, TResultSet& Out) override {
        CheckOpen();
        TakeCopyWhenDone();
        TLane& L = LaneFor(First);
        sqlite3_stmt* S = L.Stmt.get();
        const int N = sqlite3_column_count(S);
        for (int64_t I = 0; I < Count; ++I) {
            Step(L);
            AddColumns(S, N, Out);
            if (Out.AppendedBytes() >= MaxBytes) break;
        }
    }

    TPrepared PrepareFetch(int64_t First, TClock::time_point Deadline) override {
        CheckOpen();
        TakeCopyWhenDone();
        if (Pending) {
            // Walking the file now would be lost at the switch, and slows the copy down. The
            // copy is nearly done: the slice sleeps on it rather than spin the event loop.
            Pending->WaitUntil(Deadline);
            TakeCopyWhenDone();
            if (Pending) return TPrepared::Working;
        }
        if (Unable) return TPrepared::Unable;
        for (const TLane& L : Lanes)
            if (L.Stmt && L.Pos == First) return TPrepared::Ready;
        TLane& W = Lanes[1];
        if (!W.Stmt) {
            W.Stmt = TryPrepare(Db.get(), Sql);
            if (!W.Stmt) Raise(Db.get(), sqlite3_errcode(Db.get()));
        }
        if (W.Pos < 0 || W.Pos > First) Restart(W, 0);

        // Well past the slice a step is given up, and so is idle work for this result.
        TStepGuard Guard(Db.get(), Deadline + std::chrono::milliseconds(20));
        for (int I = 1; W.Pos < First; ++I) {
            Guard.NextStep();
            const int Rc = sqlite3_step(W.Stmt.get());
            if (Rc != SQLITE_ROW) {
                if (Rc == SQLITE_INTERRUPT && Guard.Fired()) {
                    Unable = true;
                    sqlite3_reset(W.Stmt.get());
                    W.Pos = -1;
                    return TPrepared::Unable;
                }
                Lost(W, Rc);
            }
            ++W.Pos;
            if ((I % 16 == 0 || Guard.LongStep()) && TClock::now() >= Deadline) break;
        }
        return W.Pos == First ? TPrepared::Ready : TPrepared::Working;
    }

    // A WAL file's snapshot held while the rows are shown keeps every checkpoint from
    // reclaiming the WAL: idle time copies the snapshot into a private file (in Dir), and the
    // rows are read from there on.
    void CopyWhenIdle(std::string Dir) {
        CopyDir = std::move(Dir);
        MayCopy = true;
    }

    bool ReleaseHold(TClock::time_point Deadline) override {
        if (Pin && Pending) {
            Pending->WaitUntil(Deadline);
            TakeCopyWhenDone();
            return Pending != nullptr;
        }
        if (!Pin || !MayCopy) return false;
        sqlite3* D = Db.get();
        // A write of this connection's own would reach the copy half-way through.
        if (sqlite3_txn_state(D, "main") == SQLITE_TXN_WRITE) return GiveUpCopy();
        std::string WhyNot;
        if (!Copy) Copy = TSnapshotCopy::Start(D, CopyDir, WhyNot);
        if (!Copy) return GiveUpCopy();
        if (!Copy->Step(Deadline)) return true;
        TDb Opened = Copy->Finish(WhyNot);
        GiveUpCopy();
        if (Opened) UseCopy(std::move(Opened));
        return false;
    }

    // A write of the connection's own would show in rows still read from its snapshot (and
    // tear a copy of the file still being taken): the rows move to their private copy first.
    // The file's copy is at most a few hundred milliseconds from done; a WAL snapshot is
    // copied whole now, as idle time would have. Without a copy the rows stay where they are.
    void BeforeOwnWrite() noexcept {
        if (!Pin) return;
        if (Pending) {
            SwitchToCopy();
            return;
        }
        while (ReleaseHold(TClock::time_point::max())) {
        }
    }

    // Rows read from the connection's own snapshot are listed in Readers until they move.
    void ListIn(std::shared_ptr<TReaders> List) {
        Readers = std::move(List);
        Readers->push_back(this);
    }

    // A rollback-journal file's rows come from the file itself, under its read lock, until
    // Copy is done; then from the copy, and the lock ends.
    void ReadFromCopyWhenDone(std::unique_ptr<TPageCopy> Copy) { Pending = std::move(Copy); }

    void Close() noexcept override {
        Unlist();
        Copy.reset();
        Pending.reset();
        for (TLane& L : Lanes) L.Stmt.reset();
        Pin.reset(); // ends the read transaction
        Db.reset();  // a private copy's space goes back now
    }

private:
    struct TLane {
        TStmt Stmt;
        int64_t Pos = -1; // the row its next step returns; -1: to be restarted
    };

    // From now on the rows come from Opened, a copy of the snapshot; the snapshot ends.
    bool UseCopy(TDb Opened) {
        TStmt NewPin = TryPrepare(Opened.get(), "SELECT count(*) FROM sqlite_schema");
        TStmt NewLane = TryPrepare(Opened.get(), Sql);
        if (!NewPin || sqlite3_step(NewPin.get()) != SQLITE_ROW || !NewLane ||
            sqlite3_column_count(NewLane.get()) != sqlite3_column_count(Lanes[0].Stmt.get()))
            return false;
        for (TLane& L : Lanes) {
            L.Stmt.reset();
            L.Pos = -1;
        }
        Lanes[0].Stmt = std::move(NewLane);
        Pin = std::move(NewPin);
        Db = std::move(Opened);
        Unlist();
        return true;
    }

    void Unlist() noexcept {
        if (!Readers) return;
        Readers->erase(std::remove(Readers->begin(), Readers->end(), this), Readers->end());
        Readers.reset();
    }

    // Waits for the file's copy and reads from it from now on. When the copy failed, the
    // result fails instead: the file's lock must not outlast the copy.
    bool SwitchToCopy() noexcept {
        std::string WhyNot;
        TDb Opened = Pending->Finish(WhyNot);
        const std::unique_ptr<TPageCopy> Copy = std::move(Pending);
        if (Opened && UseCopy(std::move(Opened))) return true;
        Close();
        const int Err = Copy->Error() ? Copy->Error() : EIO;
        const bool Full = Err == ENOSPC || Err == EDQUOT || Err == EFBIG;
        Broken = std::make_exception_ptr(EDBEngineError(
            {Format(Full ? SSpillFull : SSpillWriteError, {Copy->Dir(), std::strerror(Err)})},
            SQLITE_IOERR));
        return false;
    }

    void TakeCopyWhenDone() {
        if (Pending && Pending->Done() && !SwitchToCopy()) std::rethrow_exception(Broken);
    }

    bool GiveUpCopy() {
        Copy.reset();
        MayCopy = false;
        return false;
    }

    void CheckOpen() const {
        if (Broken) std::rethrow_exception(Broken);
        if (!Pin) throw EDBEngineError({SResultClosed}, SQLITE_MISUSE);
    }

    // The lane whose next step returns row First.
    TLane& LaneFor(int64_t First) {
        TLane* Near = nullptr;
        for (TLane& L : Lanes)
            if (L.Stmt && L.Pos >= 0 && L.Pos <= First && (!Near || L.Pos > Near->Pos)) Near = &L;
        if (Near) {
            const int64_t Gap = First - Near->Pos;
            // Stepping over a row costs about 2.5 times what skipping it inside SQLite does.
            if (!CanJump || Gap < 4096 || 5 * Gap < 2 * First) {
                Skip(*Near, Gap);
                return *Near;
            }
        }
        // Farther off, the wrapped text skips inside SQLite without handing rows out.
        TLane& L = Lanes[0];
        Restart(L, CanJump ? First : 0);
        Skip(L, First - L.Pos);
        return L;
    }

    void Restart(TLane& L, int64_t First) {
        sqlite3_reset(L.Stmt.get());
        if (CanJump) sqlite3_bind_int64(L.Stmt.get(), 1, First);
        L.Pos = First;
    }

    void Skip(TLane& L, int64_t N) {
        for (; N > 0; --N) Step(L);
    }

    void Step(TLane& L) {
        const int Rc = sqlite3_step(L.Stmt.get());
        if (Rc != SQLITE_ROW) Lost(L, Rc);
        ++L.Pos;
    }

    [[noreturn]] void Lost(TLane& L, int Rc) {
        L.Pos = -1;
        if (Rc == SQLITE_DONE) throw EDBEngineError({SFewerRowsThanCounted}, Rc);
        Raise(Db.get(), Rc);
    }

    TDb Db;
    TStmt Pin;
    std::string Sql;
    bool CanJump;
    int64_t Rows;
    TLane Lanes[2];
    bool Unable = false;
    bool MayCopy = false;
    std::string CopyDir;
    std::unique_ptr<TSnapshotCopy> Copy;
    std::unique_ptr<TPageCopy> Pending;
    std::shared_ptr<TReaders> Readers;
    std::exception_ptr Broken; // why the rows are gone, once the copy failed
};

// Appends row Row of From to To.
void AppendRow(const TResultSet& From, int64_t Row, TResultSet& To) {
    To.BeginRow();
    for (int F = 0; F < From.FieldCount(); ++F) {
        const TValue V = From.Value(Row, F);
        switch (V.Type) {
        case TValueType::Null: To.AddNull(); break;
        case TValueType::Integer: To.AddInteger(V.Integer); break;
        case TValueType::Float: To.AddFloat(V.Float); break;
        case TValueType::Text: To.AddText(V.Bytes); break;
        case TValueType::Blob: To.AddBlob(V.Bytes); break;
        }
    }
    To.EndRow();
}

// The rows of a statement that ended while it was stepped to tell whether its result is large,
// kept from that run: nothing runs twice, however long its one step took (a count over a huge
// table is a single step).
class TKeptRows : public IRowCursor {
public:
    explicit TKeptRows(std::unique_ptr<TResultSet> Rows) : Rows(std::move(Rows)) {
        N = this->Rows->RowCount();
    }
    int64_t RowCount() const override { return N; }
    void Fetch(int64_t First, int64_t Count, uint64_t MaxBytes, TResultSet& Out) override {
        if (!Rows) throw EDBEngineError({SResultClosed}, SQLITE_MISUSE);
        for (int64_t Row = First; Row < First + Count; ++Row) {
            AppendRow(*Rows, Row, Out);
            if (Out.AppendedBytes() >= MaxBytes) break;
        }
    }
    void Close() noexcept override { Rows.reset(); }

private:
    std::unique_ptr<TResultSet> Rows;
    int64_t N = 0;
};

class TSQLiteStatement : public IStatement {
public:
    TSQLiteStatement(TDb Db, int FileFd, std::shared_ptr<TReaders> Readers, sqlite3_stmt* Stmt)
        : Db(std::move(Db)), FileFd(FileFd), Readers(std::move(Readers)), Stmt(Stmt) {}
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
        // OpenCursor's run, which read these rows, goes on: nothing runs twice.
        if (const auto Kept = std::move(Started); Kept && Rows)
            for (int64_t Row = 0; Row < Kept->RowCount(); ++Row) AppendRow(*Kept, Row, *Rows);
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
        if (!Sql || !sqlite3_stmt_readonly(Stmt)) return nullptr;
        const TPlan Plan = ReadPlan(D, Sql);
        if (Plan.Volatile) return nullptr;
        if (AllInWalMode(D)) {
            auto Cursor = OpenSnapshot(Db, Sql);
            if (Cursor && WhyNoCopy(D).empty()) Cursor->CopyWhenIdle(CopyPolicy().Dir);
            return Cursor;
        }
        return OpenFromCopy(Sql, Plan.Sorts);
    }

private:
    // Rows of Sql served on demand from one read snapshot of In (the statement's own
    // connection in WAL mode, or a private copy), or nullptr when In cannot serve the text.
    // Counted: the count, taken already from the same snapshot.
    std::unique_ptr<TSQLiteCursor> OpenSnapshot(const TDb& In, const char* Sql,
                                                std::optional<int64_t> Counted = std::nullopt) {
        sqlite3* D = In.get();
        TStmt Pin = Pinned(D);
        if (!Pin) return nullptr;

        // Counting: SQLite's own count over the text as a subquery reads no columns at all.
        // A text that is no subquery (PRAGMA, EXPLAIN) is run once and its rows kept.
        const std::string Text = Body(Sql);
        int64_t Rows = Counted.value_or(0);
        if (!Counted) {
            TStmt Count = TryPrepare(D, "SELECT count(*) FROM (" + Text + "\n)");
            if (!Count) return nullptr;
            const int CountRc = sqlite3_step(Count.get());
            if (CountRc != SQLITE_ROW) Raise(D, CountRc);
            Rows = sqlite3_column_int64(Count.get(), 0);
        }
        // Every read goes through this one text: it can start at any row.
        std::string LaneSql = "SELECT * FROM (" + Text + "\n) LIMIT -1 OFFSET ?1";
        TStmt Lane = TryPrepare(D, LaneSql);
        const bool CanJump = Lane && sqlite3_column_count(Lane.get()) == sqlite3_column_count(Stmt);
        if (!CanJump) {
            LaneSql = Sql;
            Lane = TryPrepare(D, LaneSql);
            if (!Lane) {
                if (D != Db.get()) return nullptr;
                Raise(D, sqlite3_errcode(D));
            }
            if (sqlite3_column_count(Lane.get()) != sqlite3_column_count(Stmt)) return nullptr;
        }
        auto Cursor = std::make_unique<TSQLiteCursor>(In, std::move(Pin), std::move(LaneSql),
                                                      std::move(Lane), CanJump, Rows);
        if (D == Db.get()) Cursor->ListIn(Readers);
        return Cursor;
    }

    // A rollback-journal file cannot be read on demand: a read transaction held while the
    // rows are shown would block every writer. A large result is served from a private copy
    // of the file's pages instead, taken under one short read lock: copying pages costs a
    // fraction of decoding and storing rows. A result that ends within a few rows is kept from
    // that first run (a small result from a huge file copies nothing). Null: the rows are to
    // be kept by Execute, for a result whose first rows come late (a sort, a sparse filter:
    // what a copy would save is small beside the statement's own work), whenever the text
    // could see more than the main file, and when the temporary folder lacks the room. Once
    // the statement has run, Execute goes on from the rows it read here.
    std::unique_ptr<IRowCursor> OpenFromCopy(const char* Sql, bool Sorts) {
        sqlite3* D = Db.get();
        const TSQLiteCopyPolicy& P = CopyPolicy();
        const auto Skip = [&](const std::string& Why) -> std::unique_ptr<IRowCursor> {
            if (P.Hook) P.Hook(TSQLiteCopyStage::Skipped, Why);
            return nullptr;
        };
        if (const std::string Why = WhyNoCopy(D); !Why.empty()) return Skip(Why);
        // A sort would keep its rows after the budget anyway, and the copy would sort anew
        // for every jump: no need to wait for the budget to tell.
        if (Sorts) return Skip("sorts");

        // The statement itself tells whether its result is large.
        TDb Opened;
        int64_t Counted = 0;
        {
            TStoreLimits InMemory; // at most KeptBytes and a row
            InMemory.MemoryBytes = UINT64_MAX;
            auto Kept = std::make_unique<TResultSet>(FieldNames(), InMemory);
            // Left standing on a row when Execute is to go on from Kept.
            struct TResetUnlessKept {
                TSQLiteStatement* S;
                ~TResetUnlessKept() {
                    if (!S->Started) sqlite3_reset(S->Stmt);
                }
            } Reset{this};
            const auto GoOn = [&](const std::string& Why) {
                Started = std::move(Kept);
                return Skip(Why);
            };
            {
                const int Fields = sqlite3_column_count(Stmt);
                const auto Deadline = TClock::now() + P.Budget;
                int64_t Rows = 0;
                while (Rows < P.LargeFromRows && Kept->AppendedBytes() < P.KeptBytes) {
                    const int Rc = sqlite3_step(Stmt);
                    if (Rc == SQLITE_DONE) {
                        Skip("small");
                        return std::make_unique<TKeptRows>(std::move(Kept));
                    }
                    if (Rc != SQLITE_ROW) Raise(D, Rc);
                    AddColumns(Stmt, Fields, *Kept);
                    ++Rows;
                    // A step that took long (a sparse filter) is not lost: Execute goes on.
                    if (TClock::now() >= Deadline) return GoOn("slow");
                }
            }
            // The statement, left standing on a row, holds the read lock for the copy, and the
            // count of that snapshot is taken meanwhile.
            std::string WhyNot;
            const auto Mid = [&] {
                if (P.Hook) P.Hook(TSQLiteCopyStage::Copying, "");
            };
            std::unique_ptr<TPageCopy> Copy =
                TPageCopy::Start(D, FileFd, P.Dir, Mid, P.LastPart, WhyNot);
            if (!Copy) return GoOn(WhyNot);
            TStmt Count = TryPrepare(D, "SELECT count(*) FROM (" + Body(Sql) + "\n)");
            if (!Count || sqlite3_step(Count.get()) != SQLITE_ROW) return GoOn("no count");
            Counted = sqlite3_column_int64(Count.get(), 0);
            Count.reset();
            if (Copy->Remaining() >= P.WaitBelowBytes) {
                // The first screen need not wait either: it is read from the file under the
                // same lock, which the cursor's own statement holds on from here.
                auto Cursor = OpenSnapshot(Db, Sql, Counted);
                if (!Cursor) return GoOn("no cursor");
                Cursor->ReadFromCopyWhenDone(std::move(Copy));
                if (P.Hook) P.Hook(TSQLiteCopyStage::Opened, "");
                return Cursor;
            }
            Opened = Copy->Finish(WhyNot);
            if (!Opened) return GoOn(WhyNot);
        } // the read lock ends here
        auto Cursor = OpenSnapshot(Opened, Sql, Counted);
        if (Cursor && P.Hook) P.Hook(TSQLiteCopyStage::Opened, "");
        return Cursor;
    }

    TDb Db;
    int FileFd; // valid while Db is
    std::shared_ptr<TReaders> Readers;
    sqlite3_stmt* Stmt;
    std::unique_ptr<TResultSet> Started; // the rows OpenCursor's run read, for Execute
};

class TSQLiteConnection : public IConnection {
public:
    TSQLiteConnection(TDb Db, int FileFd) : Db(std::move(Db)), FileFd(FileFd) {}

    std::unique_ptr<IStatement> Prepare(std::string_view Sql) override {
        sqlite3* D = Db.get();
        // SQLite would end the statement at a zero and run what comes before it.
        if (Sql.find('\0') != std::string_view::npos)
            throw EDBEngineError({SZeroCharInSQL}, SQLITE_MISUSE);
        sqlite3_stmt* Stmt = nullptr;
        const char* Tail = nullptr;
        const int Rc = sqlite3_prepare_v2(D, Sql.data(), int(Sql.size()), &Stmt, &Tail);
        if (Rc != SQLITE_OK) Raise(D, Rc);
        auto Result = std::make_unique<TSQLiteStatement>(Db, FileFd, Readers, Stmt);
        if (!Stmt) throw EDBEngineError({SNoStatementInSQL}, SQLITE_MISUSE);

        // SQLite prepares only the first statement and would skip the rest silently. The rest
        // is judged by its text, not prepared: it may well depend on the first one running.
        const char* End = Sql.data() + Sql.size();
        if (Tail && !OnlyBlanksAndComments({Tail, size_t(End - Tail)}))
            throw EDBEngineError({SMoreThanOneStatement}, SQLITE_MISUSE);
        // Reads share the snapshot shown rows come from; a write would change it.
        if (!sqlite3_stmt_readonly(Stmt))
            for (TSQLiteCursor* C : TReaders(*Readers)) C->BeforeOwnWrite();
        return Result;
    }

    bool Alive() const override { return true; }
    bool InTransaction() const override { return !sqlite3_get_autocommit(Db.get()); }

private:
    TDb Db;
    int FileFd;
    std::shared_ptr<TReaders> Readers = std::make_shared<TReaders>();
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

void SetSQLiteCopyPolicy(TSQLiteCopyPolicy Policy) { CopyPolicy() = std::move(Policy); }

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
    KeepResponsive(Db);
    // WAL is a property of the file and stays with it; a failure only costs the fast path.
    if (Created && WalWhenCreated)
        sqlite3_exec(Db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // Opened along with SQLite's own, so both name the same file.
    const char* File = sqlite3_db_filename(Db, "main");
    const int Fd = File && *File ? ::open(File, O_RDONLY | O_CLOEXEC) : -1;
    // Closed when the connection and every cursor still showing rows are gone.
    auto Handle = std::make_shared<THandle>(Db, Fd);
    return std::make_unique<TSQLiteConnection>(TDb(Handle, Db), Fd);
}
