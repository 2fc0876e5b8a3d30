#include "DBErrors.h"
#include "DataSource.h"
#include "Database.h"
#include "Query.h"
#include "TestAlias.h"
#include "sqlite/SQLiteEngine.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

enum class TKind { SQLiteWal, SQLiteRollback, Postgres };

const char* PgConnInfo() { return std::getenv("KL_TEST_PG_CONNINFO"); }

// Results read in small pages (a fetch of a few rows, a cache of two pages) or, where the
// engine cannot serve them on demand, stored mostly in the temporary file, so a few thousand
// rows cross every boundary.
TStoreLimits SmallLimits(const std::string& SpillDir) {
    TStoreLimits L;
    L.ChunkBytes = 512;
    L.ChunkRows = 100;
    L.MemoryBytes = 2048;
    L.CacheBytes = 1;
    L.FirstFetchRows = 7;
    L.SpillDir = SpillDir;
    return L;
}

class LargeResultTest : public ::testing::TestWithParam<TKind> {
protected:
    void SetUp() override {
        if (GetParam() == TKind::Postgres) {
            if (!PgConnInfo()) GTEST_SKIP() << "KL_TEST_PG_CONNINFO not set";
            Alias.Write("[DBKL]\nDRIVER=POSTGRES\nCONNECTION=" + std::string(PgConnInfo()) + "\n");
        } else {
            DbFile = Alias.UseSQLite();
            sqlite3* Db = nullptr;
            sqlite3_open(DbFile.c_str(), &Db);
            if (GetParam() == TKind::SQLiteWal)
                sqlite3_exec(Db, "pragma journal_mode=wal", nullptr, nullptr, nullptr);
            sqlite3_close(Db);
        }
        SpillDir = Alias.Dir + "/spill";
        std::filesystem::create_directory(SpillDir);
        Query.StoreLimits = SmallLimits(SpillDir);
        // Results of a few dozen rows are large enough for a private copy of the file, and
        // no time limit makes the choice depend on the machine's speed.
        CopyDir = Alias.Dir + "/copies";
        std::filesystem::create_directory(CopyDir);
        Policy.LargeFromRows = 50;
        Policy.Budget = std::chrono::hours(1);
        Policy.Dir = CopyDir;
        Policy.Hook = [this](TSQLiteCopyStage Stage, const std::string& Why) {
            Stages.push_back(Stage);
            if (Stage == TSQLiteCopyStage::Skipped) SkippedWhy = Why;
            if (OnStage) OnStage(Stage);
        };
        SetSQLiteCopyPolicy(Policy);
        Table =
            std::string("big_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (auto& C : Table)
            if (!std::isalnum(static_cast<unsigned char>(C))) C = '_';
        Exec("drop table if exists " + Table);
    }

    void TearDown() override { SetSQLiteCopyPolicy({}); }

    bool Pg() const { return GetParam() == TKind::Postgres; }
    bool Copied() const {
        return std::find(Stages.begin(), Stages.end(), TSQLiteCopyStage::Opened) != Stages.end();
    }

    void Exec(const std::string& Sql, TQuery* Q = nullptr) {
        Q = Q ? Q : &Query;
        Q->SetSQL(Sql);
        Q->ExecSQL();
    }
    // Rows 1..N of (id, text) where the text tells the row.
    void MakeTable(int64_t N) {
        Exec("create table " + Table + " (id integer, name varchar(40))");
        if (N == 0) return;
        Exec(Pg() ? "insert into " + Table + " select i, 'Zeile ' || i from generate_series(1, " +
                        std::to_string(N) + ") i"
                  : "insert into " + Table +
                        " with recursive n(i) as (select 1 union all select i + 1 from n where "
                        "i < " +
                        std::to_string(N) + ") select i, 'Zeile ' || i from n");
    }
    // Runs Sql on a connection of its own, as another program would.
    void WriteElsewhere(const std::string& Sql) {
        if (Pg()) {
            TSession Other;
            TQuery Writer("Writer", &Other);
            Exec(Sql, &Writer);
            return;
        }
        sqlite3* Db = nullptr;
        ASSERT_EQ(sqlite3_open(DbFile.c_str(), &Db), SQLITE_OK);
        sqlite3_busy_timeout(Db, 0);
        char* Err = nullptr;
        EXPECT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Err), SQLITE_OK)
            << (Err ? Err : "");
        sqlite3_free(Err);
        sqlite3_close(Db);
    }
    int64_t CountRows(const std::string& Where = "") {
        Query.SetSQL("select count(*) from " + Table + Where);
        Query.Open();
        const int64_t N = Query.Result()->Value(0, 0).Integer;
        Query.Close();
        return N;
    }

    TTempAlias Alias;
    TSQLiteCopyPolicy Policy;
    std::string DbFile, SpillDir, CopyDir, Table;
    std::vector<TSQLiteCopyStage> Stages;
    std::string SkippedWhy;
    std::function<void(TSQLiteCopyStage)> OnStage;
    TSession Session;
    TQuery Query{"Query1", &Session};
};

// Another program writes (deletes, updates, inserts) while the result is shown: the count and
// every row, read in any order afterwards, are the ones of the moment the command ran. On a
// rollback-journal file the writer gets through at once, so no lock outlived the command.
TEST_P(LargeResultTest, RowsStayOneSnapshotWhileAnotherConnectionWrites) {
    const int64_t N = 3000;
    MakeTable(N);
    // SQLite gives the rows in table order unsorted; a sort would keep them instead.
    Query.SetSQL("select id, name from " + Table + (Pg() ? " order by id" : ""));
    Query.Open();
    ASSERT_EQ(Query.RecordCount(), N);

    const std::string Change = "delete from " + Table + " where id % 2 = 0; update " + Table +
                               " set name = 'neu'; insert into " + Table + " values (-1, 'dazu')";
    if (Pg()) {
        TSession Other;
        TQuery Writer("Writer", &Other);
        for (const char* Part : {"delete from %s where id %% 2 = 0", "update %s set name = 'neu'",
                                 "insert into %s values (-1, 'dazu')"}) {
            char Sql[200];
            std::snprintf(Sql, sizeof Sql, Part, Table.c_str());
            Exec(Sql, &Writer);
        }
    } else {
        sqlite3* Db = nullptr;
        ASSERT_EQ(sqlite3_open(DbFile.c_str(), &Db), SQLITE_OK);
        sqlite3_busy_timeout(Db, 0); // a lock still held would fail this at once
        char* Err = nullptr;
        const int Rc = sqlite3_exec(Db, Change.c_str(), nullptr, nullptr, &Err);
        EXPECT_EQ(Rc, SQLITE_OK) << (Err ? Err : "");
        sqlite3_free(Err);
        sqlite3_close(Db);
        // The user's file keeps its journal mode.
        TQuery Mode("Mode", &Session);
        Mode.SetSQL("pragma journal_mode");
        Mode.Open();
        EXPECT_EQ(Mode.Result()->DisplayText(0, 0),
                  GetParam() == TKind::SQLiteWal ? "wal" : "delete");
    }

    const TResultSet& R = *Query.Result();
    EXPECT_EQ(Query.RecordCount(), N);
    EXPECT_EQ(Copied(), GetParam() == TKind::SQLiteRollback);
    for (int64_t Row : {N - 1, int64_t(0), N / 2, int64_t(1), N - 2, int64_t(8)}) {
        EXPECT_EQ(R.Value(Row, 0).Integer, Row + 1) << Row;
        EXPECT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Row + 1)) << Row;
    }
    for (int64_t Row = N - 1; Row >= 0; Row -= 37) ASSERT_EQ(R.Value(Row, 0).Integer, Row + 1);
    EXPECT_FALSE(R.Failed());
    Query.Close();
    EXPECT_EQ(CountRows(), N / 2 + 1);
    if (Pg()) {
        // Closed cursors are gone from the server once the next command ran; only the
        // query's own is left.
        Query.SetSQL("select count(*) from pg_cursors where name like 'kl_rows_%'");
        Query.Open();
        EXPECT_EQ(Query.Result()->Value(0, 0).Integer, 1);
    }
}

// A statement with side effects runs once, whatever is read afterwards and in which order.
TEST_P(LargeResultTest, SideEffectsHappenOnce) {
    MakeTable(0);
    Query.SetSQL(Pg() ? "insert into " + Table +
                            " select i, 'x' from generate_series(1, 500) i returning id, name"
                      : "insert into " + Table +
                            " with recursive n(i) as (select 1 union all select i + 1 from n "
                            "where i < 500) select i, 'x' from n returning id, name");
    Query.Open();
    ASSERT_EQ(Query.RecordCount(), 500);
    const TResultSet& R = *Query.Result();
    EXPECT_EQ(R.Value(499, 0).Integer + R.Value(0, 0).Integer, 501);
    EXPECT_EQ(R.Value(250, 1).Bytes, "x");
    Query.Close();
    EXPECT_EQ(CountRows(), 500);

    if (Pg()) {
        // A function that writes, called from a plain SELECT the server takes as a cursor.
        Exec("create table " + Table + "_log (n integer)");
        Exec("create or replace function pg_temp.kl_bump(i integer) returns integer "
             "language sql as $$ insert into " +
             Table + "_log values (i) returning n $$");
        Query.SetSQL("select pg_temp.kl_bump(id) from " + Table);
        Query.Open();
        const TResultSet& F = *Query.Result();
        for (int64_t Row : {499, 0, 250, 1}) EXPECT_GT(F.Value(Row, 0).Integer, 0);
        Query.Close();
        Query.SetSQL("select count(*), count(distinct n) from " + Table + "_log");
        Query.Open();
        EXPECT_EQ(Query.Result()->Value(0, 0).Integer, 500);
        EXPECT_EQ(Query.Result()->Value(0, 1).Integer, 500);
        Exec("drop table " + Table + "_log");
    } else {
        // A function whose value changes between runs: the rows are the ones of one run.
        Query.SetSQL("select id, random() from " + Table);
        Query.Open();
        const TResultSet& F = *Query.Result();
        const int64_t First = F.Value(0, 1).Integer;
        for (int64_t Row : {499, 250, 1}) F.Value(Row, 1);
        EXPECT_EQ(F.Value(0, 1).Integer, First);
    }
}

// Sizes at the edges of pages and chunks, wide rows and large values, and the text forms that
// wrapping the statement must survive.
TEST_P(LargeResultTest, EdgeSizesAndTextForms) {
    MakeTable(4097);
    struct TCase {
        std::string Sql;
        int64_t Rows;
    };
    const std::string T = Table;
    const TCase Cases[] = {
        {"select * from " + T + " where id < 0", 0},
        {"select * from " + T + " where id = 1", 1},
        {"select * from " + T + " where id <= 4096 order by id", 4096},
        {"select * from " + T + " order by id", 4097},
        {"select * from " + T + " order by id;\r\n-- fertig\r\n", 4097},
        {"-- vorne\r\nselect * from " + T + " order by id -- hinten\r\n", 4097},
        {"select * from " + T + " where id <= 4096 order by id /* Ende */ ;  ", 4096},
    };
    for (const TCase& C : Cases) {
        Query.SetSQL(C.Sql);
        Query.Open();
        ASSERT_EQ(Query.RecordCount(), C.Rows) << C.Sql;
        const TResultSet& R = *Query.Result();
        for (int64_t Row = C.Rows - 1; Row >= 0; Row -= 97)
            ASSERT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Row + 1)) << C.Sql;
        if (C.Rows) {
            EXPECT_EQ(R.Value(0, 0).Integer, 1) << C.Sql;
        }
    }

    // 300 columns a row.
    std::string Wide = "select id";
    for (int I = 1; I < 300; ++I)
        Wide += ", id + " + std::to_string(I) + " as c" + std::to_string(I);
    Query.SetSQL(Wide + " from " + T + " order by id");
    Query.Open();
    ASSERT_EQ(Query.Result()->FieldCount(), 300);
    EXPECT_EQ(Query.Result()->Value(4096, 299).Integer, 4097 + 299);
    EXPECT_EQ(Query.Result()->Value(3, 150).Integer, 4 + 150);

    // Values of 1 MB, each telling its row.
    Query.SetSQL(Pg() ? "select id, repeat(chr(65 + id % 26), 1048576) from " + T +
                            " where id <= 20 order by id"
                      : "select id, replace(hex(zeroblob(1048576)), '00', char(65 + id % 26)) "
                        "from " +
                            T + " where id <= 20 order by id");
    Query.Open();
    ASSERT_EQ(Query.RecordCount(), 20);
    for (int64_t Row : {19, 0, 10, 1}) {
        const TValue V = Query.Result()->Value(Row, 1);
        ASSERT_EQ(V.Bytes.size(), 1048576u) << Row;
        EXPECT_EQ(V.Bytes.front(), char(65 + (Row + 1) % 26)) << Row;
        EXPECT_EQ(V.Bytes.back(), char(65 + (Row + 1) % 26)) << Row;
    }
    Query.Close();
    EXPECT_TRUE(std::filesystem::is_empty(SpillDir));
}

// Idle time between reads while another program writes. On a file served on demand a second
// statement walks towards the last page in slices, and every row read before, during and after
// the walk, in any order, is the one of the moment the command ran. A statement whose first
// step does all its work (a sort) cannot be walked in slices: idle work gives up at once, and
// rows and snapshot stay as they were.
TEST_P(LargeResultTest, IdleTimeKeepsRowsAndSnapshot) {
    const int64_t N = 10000;
    MakeTable(N);
    Query.StoreLimits.IdleFromRows = 1000;
    // Long past: every call does its least (a few steps), and any long step is cut off.
    const auto Past = std::chrono::steady_clock::now() - std::chrono::hours(1);
    struct TCase {
        std::string Order;
        bool Descending;
        bool Walks;
    } const Cases[] = {{"", false, true}, {" order by id desc", true, false}};
    int Round = 0;
    for (const TCase& C : Cases) {
        const auto Id = [&](int64_t Row) { return C.Descending ? N - Row : Row + 1; };
        const auto Expect = [&](const TResultSet& R, int64_t Row) {
            ASSERT_EQ(R.Value(Row, 0).Integer, Id(Row)) << Row << C.Order;
            ASSERT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Id(Row))) << Row;
        };
        const auto Change = [&] {
            const std::string K = std::to_string(++Round);
            WriteElsewhere("delete from " + Table + " where id % 97 = " + K);
            WriteElsewhere("update " + Table + " set name = 'neu' where id % 89 = " + K);
            WriteElsewhere("insert into " + Table + " values (-" + K + ", 'dazu')");
        };
        Query.SetSQL("select id, name from " + Table + " where id > 0" + C.Order);
        Query.Open();
        const TResultSet& R = *Query.Result();
        int Slices = 0;
        while (Slices < 40 && R.UseIdleTime(Past)) ++Slices;
        Change();
        // Just ahead of the walk (read from its statement, which walks on from there), far
        // ahead, and behind it.
        for (int64_t Row : {1000, 5000, 4999, 300, 301, 7000}) Expect(R, Row);
        while (R.UseIdleTime(Past)) {
            if (++Slices % 100 == 0) Change();
            ASSERT_LT(Slices, 100000);
        }
        Change();
        EXPECT_EQ(Slices > 40, C.Walks && !Pg()) << Slices << C.Order;
        EXPECT_FALSE(R.UseIdleTime(Past));
        EXPECT_EQ(R.RowCount(), N);
        for (int64_t Row = N - 1; Row >= N - 60; --Row) Expect(R, Row);
        for (int64_t Row = N - 1; Row >= 0; Row -= 37) Expect(R, Row);
        for (int64_t Row = 0; Row < N; ++Row) Expect(R, Row);
        EXPECT_FALSE(R.Failed());
        Query.Close();
        // The writes all arrived once the result let go of its snapshot.
        EXPECT_LT(CountRows(" where id > 0"), N) << C.Order;
        Exec("drop table " + Table);
        MakeTable(N);
    }
}

// The data source's timers need an application object.
struct TEventLoop {
    int Argc = 1;
    char Name[5] = "test";
    char* Argv[2] = {Name, nullptr};
    QCoreApplication App{Argc, Argv};
};

// The window's data source gives a shown result its idle time from the event loop: the last
// page gets ready unasked, closing mid-way stops the work, and a database file that breaks
// under the walk gives one error and an empty grid, never a crash.
TEST_P(LargeResultTest, DataSourceGivesIdleTimeAndReportsItsFailureOnce) {
    if (Pg()) GTEST_SKIP() << "idle work walks SQLite files";
    const TEventLoop Loop;
    const int64_t N = 200000;
    MakeTable(N);
    Query.StoreLimits.IdleFromRows = 1000;
    TDataSource Source;
    Source.SetDataSet(&Query);
    std::vector<std::string> Errors;
    Source.OnError = KeepMessages(Errors);
    const auto Spin = [](const std::function<bool()>& Done, int Ms) {
        const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
        while (!Done() && std::chrono::steady_clock::now() < End) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const auto Past = std::chrono::steady_clock::now() - std::chrono::hours(1);
    Query.SetSQL("select id, name from " + Table);

    Query.Open();
    const TResultSet* R = Query.Result();
    const size_t Opened = R->StorageBytes();
    Spin([&] { return R->StorageBytes() > Opened; }, 20000); // the last page came in
    Spin([&] { return !R->UseIdleTime(Past); }, 20000);      // and the snapshot went
    EXPECT_FALSE(R->UseIdleTime(Past));
    EXPECT_EQ(Source.data(Source.index(int(N - 1), 1)).toString(), "Zeile 200000");

    for (int Wait : {0, 60, 70, 80}) {
        Query.Open();
        Spin([] { return false; }, Wait);
        Query.Close();
        Spin([] { return false; }, 20);
    }
    EXPECT_TRUE(Errors.empty());
    // A rollback-journal file's rows come from a private copy, which nothing else can break.
    if (GetParam() != TKind::SQLiteWal) return;

    // Until idle time has copied the snapshot, the rows are read from the file itself, which
    // breaks after the count.
    TQuery Admin("Admin", &Session);
    Exec("pragma cache_size = 1", &Admin);
    Exec("pragma wal_checkpoint(truncate)", &Admin);
    Query.Open();
    ASSERT_EQ(Query.RecordCount(), N);
    ASSERT_EQ(truncate(DbFile.c_str(), 4096), 0);
    Spin([&] { return !Errors.empty(); }, 20000);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_FALSE(Query.Active());
    EXPECT_EQ(Source.rowCount(), 0);
    Spin([] { return false; }, 100);
    EXPECT_EQ(Errors.size(), 1u);
}

// A temporary folder with 1 MiB of room; unmounted again on destruction. Needs the right to
// mount (root); otherwise the file size limit gives the same failure to every write.
class TSmallDisk {
public:
    explicit TSmallDisk(const std::string& Dir) : Dir(Dir) {
        Mounted = mount("tmpfs", Dir.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
        if (!Mounted) {
            signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &Saved);
            rlimit Small = Saved;
            Small.rlim_cur = 1 << 20;
            setrlimit(RLIMIT_FSIZE, &Small);
        }
    }
    ~TSmallDisk() {
        if (Mounted)
            umount2(Dir.c_str(), MNT_DETACH);
        else
            setrlimit(RLIMIT_FSIZE, &Saved);
    }
    std::string Dir;
    bool Mounted = false;
    rlimit Saved{};
};

// The temporary file fills the disk while the rows arrive: the command fails with a clear
// message, nothing is shown, and the connection goes on working.
// The grid asks the data source for the rows it is about to show before it repaints: after
// that, reading them costs no fetch or read-back.
TEST_P(LargeResultTest, DataSourceFetchesRowsBeforeTheyAreRead) {
    const TEventLoop Loop;
    const int64_t N = 20000;
    MakeTable(N);
    TDataSource Source;
    Source.SetDataSet(&Query);
    Query.SetSQL("select id, name from " + Table + " order by id");
    Query.Open();
    const TResultSet* R = Query.Result();
    for (const int64_t First : {int64_t(15000), int64_t(7000), N - 12}) {
        Source.FetchRows(First, First + 11);
        const size_t Fetched = R->StorageBytes();
        for (int64_t Row = First; Row < First + 12; ++Row)
            EXPECT_EQ(Source.data(Source.index(int(Row), 1)).toString(),
                      QString("Zeile %1").arg(Row + 1));
        EXPECT_EQ(R->StorageBytes(), Fetched) << First;
    }
    Source.FetchRows(N - 5, N + 100); // clamped into the result
    Source.FetchRows(-10, 2);
    EXPECT_FALSE(R->Failed());
}

TEST_P(LargeResultTest, DiskFullWhileStoringFailsTheCommand) {
    MakeTable(20000);
    TSmallDisk Disk(SpillDir);
    // Rows the engine cannot serve on demand land in the store.
    Query.SetSQL(Pg() ? "update " + Table + " set name = name returning id, name, repeat('x', 100)"
                      : "update " + Table +
                            " set name = name returning id, name, "
                            "printf('%100s', 'x')");
    const std::string Message = MessageOf([&] { Query.Open(); });
    EXPECT_NE(
        Message.find("Kein Platz mehr für die Ergebniszeilen im temporären Ordner " + SpillDir),
        std::string::npos)
        << Message << (Disk.Mounted ? "" : " (file size limit)");
    EXPECT_FALSE(Query.Active());
    EXPECT_EQ(CountRows(" where id = 1"), 1);
}

// Fetches are bounded by bytes, not rows: wide rows from the first screen on, and wide rows
// after narrow ones (whose size would have sized the next fetch), cost the budget plus a row.
TEST_P(LargeResultTest, WideRowsFetchedWithinTheBudget) {
    constexpr uint64_t Budget = 64 << 10, Wide = 256 << 10;
    Query.StoreLimits.ChunkBytes = Budget;
    Query.StoreLimits.ChunkRows = 4096;
    Query.StoreLimits.FirstFetchRows = 64;
    const std::string WideText =
        Pg() ? "repeat('x', 262144)" : "replace(hex(zeroblob(131072)), '0', 'x')";
    // The key orders the rows without a sort, so SQLite serves them on demand either way.
    Exec("create table " + Table + " (id integer primary key, v text)");
    Exec(Pg() ? "insert into " + Table + " select i, case when i > 100 then " + WideText +
                    " else 'v' || i end from generate_series(1, 200) i"
              : "insert into " + Table +
                    " with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                    "200) select i, case when i > 100 then " +
                    WideText + " else 'v' || i end from n");
    // Held: the store's pages, at least two of them kept.
    const uint64_t Bound = 2 * (Budget + Wide) + (64 << 10);
    struct Case {
        const char* Order;
        std::vector<int64_t> Reads;
    } const Cases[] = {
        {"id desc", {0, 1, 63, 64}},        // wide from the first screen
        {"id", {0, 50, 99, 150, 120, 199}}, // wide after narrow
    };
    for (const Case& C : Cases) {
        Query.SetSQL("select id, v from " + Table + " order by " + C.Order);
        Query.Open();
        const TResultSet& R = *Query.Result();
        EXPECT_LE(R.StorageBytes(), Bound) << C.Order << " after Open";
        for (int64_t Row : C.Reads) {
            const int64_t Id = std::string(C.Order) == "id" ? Row + 1 : 200 - Row;
            EXPECT_EQ(R.Value(Row, 0).Integer, Id) << C.Order;
            EXPECT_EQ(R.Value(Row, 1).Bytes.size(),
                      Id > 100 ? Wide : ("v" + std::to_string(Id)).size())
                << C.Order << " row " << Row;
            EXPECT_LE(R.StorageBytes(), Bound) << C.Order << " row " << Row;
        }
        EXPECT_FALSE(R.Failed());
    }
}

// A result whose rows all came with the first screen holds no read snapshot: another program
// writing meanwhile gets its WAL checkpointed and reused, rather than grown for as long as the
// result is shown. The rows stay as they were.
TEST_P(LargeResultTest, AResultHeldWholeLetsTheWalBeCheckpointed) {
    if (GetParam() != TKind::SQLiteWal) GTEST_SKIP() << "SQLite's WAL";
    MakeTable(5);
    Query.StoreLimits.FirstFetchRows = 64;
    Query.SetSQL("select id, name from " + Table + " order by id");
    Query.Open();
    const TResultSet& R = *Query.Result();
    ASSERT_EQ(R.RowCount(), 5);
    // Eight transactions of 1 MiB each; SQLite checkpoints once the WAL passes 4 MiB.
    WriteElsewhere("create table " + Table + "_w (b blob)");
    for (int I = 0; I < 8; ++I)
        WriteElsewhere("insert into " + Table + "_w values (zeroblob(1048576))");
    const auto Wal = std::filesystem::file_size(DbFile + "-wal");
    EXPECT_LT(Wal, 6u << 20) << "WAL of " << Wal << " bytes";
    for (int64_t Row = 0; Row < 5; ++Row) {
        EXPECT_EQ(R.Value(Row, 0).Integer, Row + 1);
        EXPECT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Row + 1));
    }
    EXPECT_FALSE(R.Failed());
}

// Creates the SQLite file Path with table t of rows 1..N (id, name telling the row).
void MakeFile(const std::string& Path, int64_t N, int PageSize, const char* Mode) {
    sqlite3* Db = nullptr;
    ASSERT_EQ(sqlite3_open(Path.c_str(), &Db), SQLITE_OK);
    const std::string Sql = "pragma page_size = " + std::to_string(PageSize) +
                            "; pragma journal_mode = " + Mode +
                            "; create table t (id integer, name varchar(40)); insert into t with "
                            "recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                            std::to_string(N) + ") select i, 'Zeile ' || i from n";
    char* Err = nullptr;
    EXPECT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &Err), SQLITE_OK) << (Err ? Err : "");
    sqlite3_free(Err);
    sqlite3_close(Db);
}

// Runs Sql on a connection of its own with the given busy timeout; SQLite's result code.
int Write(const std::string& Path, const std::string& Sql, int TimeoutMs = 0) {
    sqlite3* Db = nullptr;
    sqlite3_open(Path.c_str(), &Db);
    sqlite3_busy_timeout(Db, TimeoutMs);
    const int Rc = sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(Db);
    return Rc;
}

std::vector<std::string> Listing(const std::string& Dir) {
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Dir))
        Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Files of this process that lived in Dir and have no name any more.
int NamelessFilesFrom(const std::string& Dir) {
    int N = 0;
    for (const auto& E : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code Ec;
        const std::string To = std::filesystem::read_symlink(E.path(), Ec).string();
        if (!Ec && To.rfind(Dir + "/", 0) == 0 && To.find("(deleted)") != std::string::npos) ++N;
    }
    return N;
}

std::string Bytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

// A query of its own on the SQLite file at Path (the alias names it from now on).
struct TFileQuery {
    TFileQuery(TTempAlias& Alias, const std::string& Path, const TStoreLimits& Limits) {
        Alias.Write("[DBKL]\nDRIVER = SQLITE\nDATABASE = " + Path + "\n");
        Query.StoreLimits = Limits;
    }
    TSession Session;
    TQuery Query{"Query2", &Session};
};

// A result read on demand from a WAL file holds its snapshot only until idle time has copied
// it: then another program's checkpoint empties the WAL, and the rows stay those of the moment
// the command ran, served from a nameless copy that goes with the result. A statement that
// sorts (re-run on every jump) lets go the same way.
TEST_P(LargeResultTest, AShownResultLetsTheWalBeCheckpointedAfterIdleTime) {
    if (GetParam() != TKind::SQLiteWal) GTEST_SKIP() << "SQLite's WAL";
    const int64_t N = 3000;
    const auto Past = std::chrono::steady_clock::now() - std::chrono::hours(1);
    const auto WalBytes = [&] { return std::filesystem::file_size(DbFile + "-wal"); };
    const auto Checkpoint = [&] {
        return Write(DbFile, "pragma wal_checkpoint(truncate)") == SQLITE_OK && WalBytes() == 0;
    };
    struct TCase {
        std::string Order;
        bool Descending;
    } const Cases[] = {{"", false}, {" order by id desc", true}};
    for (const TCase& C : Cases) {
        MakeTable(N);
        Query.StoreLimits.IdleFromRows = 1000;
        Query.SetSQL("select id, name from " + Table + C.Order);
        Query.Open();
        const TResultSet& R = *Query.Result();
        ASSERT_EQ(R.RowCount(), N);
        WriteElsewhere("delete from " + Table + " where id % 2 = 0");
        WriteElsewhere("insert into " + Table + " values (-1, 'dazu')");
        EXPECT_FALSE(Checkpoint()) << "the snapshot is still needed" << C.Order;
        int Slices = 0;
        while (R.UseIdleTime(Past)) ASSERT_LT(++Slices, 100000);
        EXPECT_EQ(NamelessFilesFrom(CopyDir), 1) << C.Order;
        EXPECT_TRUE(Checkpoint()) << C.Order;
        WriteElsewhere("update " + Table + " set name = 'neu'");
        for (int64_t Row : {N - 1, int64_t(0), N / 2, int64_t(1), N - 2}) {
            const int64_t Id = C.Descending ? N - Row : Row + 1;
            ASSERT_EQ(R.Value(Row, 0).Integer, Id) << Row << C.Order;
            ASSERT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Id)) << Row << C.Order;
        }
        EXPECT_FALSE(R.Failed());
        EXPECT_TRUE(std::filesystem::is_empty(CopyDir)) << C.Order;
        Query.Close();
        EXPECT_EQ(NamelessFilesFrom(CopyDir), 0) << C.Order;
        Exec("drop table " + Table);
    }
}

// The copy of a WAL file's snapshot has the file's page size, whatever it is, and no WAL.
TEST_P(LargeResultTest, SnapshotCopyOfAnyPageSize) {
    if (GetParam() != TKind::SQLiteWal) GTEST_SKIP() << "SQLite's WAL";
    const int64_t N = 3000;
    const auto Past = std::chrono::steady_clock::now() - std::chrono::hours(1);
    for (const int PageSize : {512, 65536}) {
        const std::string Path = Alias.Dir + "/wal" + std::to_string(PageSize) + ".sqlite";
        MakeFile(Path, N, PageSize, "wal");
        TFileQuery F(Alias, Path, Query.StoreLimits);
        F.Query.SetSQL("select id, name from t");
        F.Query.Open();
        const TResultSet& R = *F.Query.Result();
        ASSERT_EQ(R.RowCount(), N) << PageSize;
        ASSERT_EQ(Write(Path, "delete from t where id % 2 = 0"), SQLITE_OK);
        while (R.UseIdleTime(Past)) {
        }
        EXPECT_EQ(Write(Path, "pragma wal_checkpoint(truncate)"), SQLITE_OK);
        EXPECT_EQ(std::filesystem::file_size(Path + "-wal"), 0u) << PageSize;
        for (int64_t Row = N - 1; Row >= 0; Row -= 7) {
            ASSERT_EQ(R.Value(Row, 0).Integer, Row + 1) << PageSize;
            ASSERT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Row + 1)) << PageSize;
        }
        EXPECT_FALSE(R.Failed()) << PageSize;
    }
}

// A rollback-journal file of any page size and journal mode is served from a private copy:
// the count and the rows are those of the moment the command ran, a writer gets through at
// once while they are shown, the copy has no name and is gone with the result, and nothing
// is written into the user's file or beside it.
TEST_P(LargeResultTest, PrivateCopyOfRollbackFile) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    struct TCase {
        int PageSize;
        const char* Mode;
    } const Cases[] = {{4096, "delete"}, {512, "truncate"}, {65536, "persist"}};
    const int64_t N = 3000;
    for (const TCase& C : Cases) {
        const std::string Dir = Alias.Dir + "/files" + std::to_string(C.PageSize);
        std::filesystem::create_directory(Dir);
        const std::string Path = Dir + "/daten.sqlite";
        MakeFile(Path, N, C.PageSize, C.Mode);
        const std::string Before = Bytes(Path);
        const std::vector<std::string> Beside = Listing(Dir); // truncate and persist keep a journal
        Stages.clear();
        TFileQuery F(Alias, Path, Query.StoreLimits);
        F.Query.SetSQL("select id, name from t");
        F.Query.Open();
        ASSERT_TRUE(Copied()) << C.Mode << " " << SkippedWhy;
        ASSERT_EQ(F.Query.RecordCount(), N) << C.Mode;
        EXPECT_EQ(Bytes(Path), Before) << C.Mode;
        EXPECT_EQ(Listing(Dir), Beside) << C.Mode;
        EXPECT_TRUE(std::filesystem::is_empty(CopyDir)) << C.Mode;
        EXPECT_EQ(NamelessFilesFrom(CopyDir), 1) << C.Mode;

        ASSERT_EQ(Write(Path, "delete from t where id % 3 = 0; update t set name = 'neu'"),
                  SQLITE_OK)
            << C.Mode;
        const TResultSet& R = *F.Query.Result();
        for (int64_t Row : {N - 1, int64_t(0), N / 2, int64_t(2), int64_t(1)})
            EXPECT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Row + 1)) << C.Mode;
        for (int64_t Row = N - 1; Row >= 0; Row -= 7) ASSERT_EQ(R.Value(Row, 0).Integer, Row + 1);
        EXPECT_FALSE(R.Failed());
        F.Query.Close();
        EXPECT_EQ(NamelessFilesFrom(CopyDir), 0) << C.Mode;
        // Only WAL is a property of the file; the others are the connection's.
        F.Query.SetSQL("pragma journal_mode");
        F.Query.Open();
        EXPECT_EQ(F.Query.Result()->DisplayText(0, 0), "delete");
    }
}

// Only a result that does not end within its first rows, and is not sorted anew for every
// jump, is worth a copy; a statement that may see more than the file, or not all of what it
// holds, keeps its rows as before.
TEST_P(LargeResultTest, ResultsThatKeepTheirRows) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    MakeTable(500);
    struct TCase {
        std::string Before, Sql, After;
        int64_t Rows;
        const char* Why;
    } const Cases[] = {
        {"", "select * from " + Table + " where id <= 49", "", 49, "small"},
        {"", "select * from " + Table, "", 500, nullptr},
        {"", "select * from " + Table + " order by name", "", 500, "sorts"},
        {"begin", "select * from " + Table, "commit", 500, "transaction open"},
        {"create temp table " + Table + " (id integer, name text)", "select * from " + Table,
         "drop table temp." + Table, 0, "temporary objects"},
        {"attach ':memory:' as nebenbei", "select * from " + Table, "detach nebenbei", 500,
         "not one database file"},
    };
    for (const TCase& C : Cases) {
        if (!C.Before.empty()) Exec(C.Before);
        Stages.clear();
        SkippedWhy.clear();
        Query.SetSQL(C.Sql);
        Query.Open();
        EXPECT_EQ(Query.RecordCount(), C.Rows) << C.Sql << " " << C.Before;
        EXPECT_EQ(Copied(), C.Why == nullptr) << C.Sql << " " << C.Before;
        if (C.Why) {
            EXPECT_EQ(SkippedWhy, C.Why) << C.Sql << " " << C.Before;
        }
        Query.Close();
        if (!C.After.empty()) Exec(C.After);
    }
}

// A writer that starts while the pages are copied waits for the copy and then gets through;
// one that will not wait is refused, so the copy is of one moment. A change made after the
// count and before the first screen is not seen.
TEST_P(LargeResultTest, WritersDuringCopyAndBeforeFirstScreen) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    const int64_t N = 3000;
    MakeTable(N);
    std::thread Waiting;
    int WaitingRc = -1, ImpatientRc = -1, AfterCountRc = -1;
    OnStage = [&](TSQLiteCopyStage Stage) {
        if (Stage == TSQLiteCopyStage::Copying) {
            ImpatientRc = Write(DbFile, "insert into " + Table + " values (-2, 'eilig')");
            Waiting = std::thread([&] {
                WaitingRc = Write(DbFile, "insert into " + Table + " values (-1, 'dazu')", 20000);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (Stage == TSQLiteCopyStage::Opened) {
            Waiting.join();
            AfterCountRc = Write(DbFile, "delete from " + Table + " where id % 2 = 0");
        }
    };
    Query.SetSQL("select id, name from " + Table);
    Query.Open();
    OnStage = nullptr;
    ASSERT_TRUE(Copied()) << SkippedWhy;
    EXPECT_EQ(ImpatientRc, SQLITE_BUSY);
    EXPECT_EQ(WaitingRc, SQLITE_OK);
    EXPECT_EQ(AfterCountRc, SQLITE_OK);
    const TResultSet& R = *Query.Result();
    ASSERT_EQ(Query.RecordCount(), N);
    for (int64_t Row = 0; Row < N; ++Row) ASSERT_EQ(R.Value(Row, 0).Integer, Row + 1);
    Query.Close();
    EXPECT_EQ(CountRows(), N / 2 + 1);
}

// Where the count and the first screen do not wait for the copy, they are read from the file
// under the lock the copy is taken in, so no writer gets between them; the lock ends once the
// copy is taken into use, and a result closed before that waits for no copy and leaves none.
TEST_P(LargeResultTest, FirstScreenReadFromTheFileWhileItIsCopied) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    Policy.WaitBelowBytes = 0;
    SetSQLiteCopyPolicy(Policy);
    const int64_t N = 3000;
    MakeTable(N);
    const auto Past = std::chrono::steady_clock::now() - std::chrono::hours(1);
    const std::string Insert = "insert into " + Table + " values (-1, 'dazu')";
    int DuringRc = -1;
    OnStage = [&](TSQLiteCopyStage Stage) {
        if (Stage == TSQLiteCopyStage::Opened) DuringRc = Write(DbFile, Insert);
    };
    Query.SetSQL("select id, name from " + Table);
    Query.Open();
    OnStage = nullptr;
    ASSERT_TRUE(Copied()) << SkippedWhy;
    EXPECT_EQ(DuringRc, SQLITE_BUSY);
    const TResultSet& R = *Query.Result();
    ASSERT_EQ(Query.RecordCount(), N);
    EXPECT_EQ(R.Value(0, 0).Integer, 1);
    // Idle time waits for the copy, which runs on without it.
    const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (R.UseIdleTime(Past)) ASSERT_LT(std::chrono::steady_clock::now(), GiveUp);
    EXPECT_EQ(Write(DbFile, Insert), SQLITE_OK);
    EXPECT_EQ(Write(DbFile, "delete from " + Table + " where id % 2 = 0"), SQLITE_OK);
    for (int64_t Row = N - 1; Row >= 0; Row -= 13) {
        ASSERT_EQ(R.Value(Row, 0).Integer, Row + 1) << Row;
        ASSERT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Row + 1)) << Row;
    }
    EXPECT_FALSE(R.Failed());
    EXPECT_EQ(NamelessFilesFrom(CopyDir), 1);

    Query.Open();
    ASSERT_EQ(Query.RecordCount(), N / 2 + 1);
    Query.Close();
    EXPECT_EQ(NamelessFilesFrom(CopyDir), 0);
    EXPECT_TRUE(std::filesystem::is_empty(CopyDir));
    EXPECT_EQ(Write(DbFile, Insert), SQLITE_OK);
}

// A file that takes more room than the temporary folder has keeps its rows as before.
TEST_P(LargeResultTest, FileLargerThanTheFreeSpace) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    ASSERT_EQ(mount("tmpfs", CopyDir.c_str(), "tmpfs", 0, "size=4m,mode=0700"), 0);
    MakeTable(2000);
    Exec("create table " + Table + "_pad as select randomblob(8000000) as b");
    Query.SetSQL("select id, name from " + Table);
    Query.Open();
    EXPECT_FALSE(Copied());
    EXPECT_EQ(SkippedWhy, "too little room in " + CopyDir);
    ASSERT_EQ(Query.RecordCount(), 2000);
    EXPECT_EQ(Query.Result()->DisplayText(1999, 1), "Zeile 2000");
    Query.Close();
    umount2(CopyDir.c_str(), MNT_DETACH);
}

// A copy that runs out of room after the count fails the command with a clear message and
// takes the file's lock along: writers get through, and nothing of the copy is left.
TEST_P(LargeResultTest, CopyRunningOutOfRoomFailsTheCommand) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    Policy.WaitBelowBytes = 0;
    SetSQLiteCopyPolicy(Policy);
    MakeTable(2000);
    Exec("create table " + Table + "_pad as select randomblob(4000000) as b");
    ASSERT_EQ(mount("tmpfs", CopyDir.c_str(), "tmpfs", 0, "size=16m,mode=0700"), 0);
    // Room for the copy when it starts, gone once its first part is written.
    OnStage = [&](TSQLiteCopyStage Stage) {
        if (Stage != TSQLiteCopyStage::Copying) return;
        std::ofstream Fill(CopyDir + "/voll", std::ios::binary);
        const std::string Block(1 << 16, 'x');
        while (Fill.write(Block.data(), std::streamsize(Block.size()))) {
        }
    };
    std::vector<std::string> Later;
    Query.OnResultFailure = KeepMessages(Later);
    Query.SetSQL("select id, name from " + Table);
    std::string Message = MessageOf([&] { Query.Open(); });
    OnStage = nullptr;
    EXPECT_TRUE(Copied()) << SkippedWhy;
    // The copy may still run when the first screen is read; then the failure comes later.
    if (Query.Active()) {
        const auto Past = std::chrono::steady_clock::now() - std::chrono::hours(1);
        const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Query.Result()->UseIdleTime(Past))
            ASSERT_LT(std::chrono::steady_clock::now(), GiveUp);
        EXPECT_TRUE(Query.Result()->Failed());
        ASSERT_EQ(Later.size(), 1u);
        Message = Later[0];
        Query.Close();
    }
    EXPECT_NE(
        Message.find("Kein Platz mehr für die Ergebniszeilen im temporären Ordner " + CopyDir),
        std::string::npos)
        << Message;
    EXPECT_FALSE(Query.Active());
    EXPECT_EQ(Write(DbFile, "insert into " + Table + " values (-1, 'dazu')"), SQLITE_OK);
    EXPECT_EQ(NamelessFilesFrom(CopyDir), 0);
    EXPECT_EQ(Listing(CopyDir), std::vector<std::string>{"voll"});
    umount2(CopyDir.c_str(), MNT_DETACH);
}

// A file the user may only read, and one on a read-only mount, are copied and read as well.
TEST_P(LargeResultTest, ReadOnlyFileAndReadOnlyMount) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    const std::string Dir = Alias.Dir + "/nurlesen", Mounted = Alias.Dir + "/ro";
    std::filesystem::create_directory(Dir);
    std::filesystem::create_directory(Mounted);
    const std::string Path = Dir + "/daten.sqlite";
    MakeFile(Path, 1000, 4096, "delete");
    ASSERT_EQ(chmod(Path.c_str(), 0444), 0);
    struct TCase {
        const char* Name;
        std::string Folder;
    } const Cases[] = {{"read-only file", Dir}, {"read-only mount", Mounted}};
    for (const TCase& C : Cases) {
        bool Bound = false;
        if (C.Folder == Mounted) {
            if (geteuid() != 0) {
                std::printf("read-only mount skipped: binding a folder read-only needs root\n");
                continue;
            }
            Bound = mount(Dir.c_str(), Mounted.c_str(), nullptr, MS_BIND, nullptr) == 0;
            ASSERT_TRUE(Bound);
            ASSERT_EQ(
                mount(nullptr, Mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                0);
        }
        Stages.clear();
        {
            TFileQuery F(Alias, C.Folder + "/daten.sqlite", Query.StoreLimits);
            F.Query.SetSQL("select id, name from t");
            F.Query.Open();
            EXPECT_TRUE(Copied()) << C.Name << " " << SkippedWhy;
            ASSERT_EQ(F.Query.RecordCount(), 1000) << C.Name;
            EXPECT_EQ(F.Query.Result()->DisplayText(999, 1), "Zeile 1000") << C.Name;
            EXPECT_EQ(Listing(C.Folder), std::vector<std::string>{"daten.sqlite"}) << C.Name;
        }
        EXPECT_EQ(NamelessFilesFrom(CopyDir), 0) << C.Name;
        if (Bound) {
            ASSERT_EQ(umount2(Mounted.c_str(), MNT_DETACH), 0);
        }
    }
    EXPECT_EQ(std::filesystem::status(Path).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read |
                                                               std::filesystem::perms::others_read);
}

// Holds a copy of the file unfinished until released (or for at most 20 s, so a failing test
// ends).
struct TCopyHold {
    std::promise<void> Go;
    std::shared_future<void> Gone = Go.get_future().share();
    std::function<void()> Hook() {
        return [F = Gone] { F.wait_for(std::chrono::seconds(20)); };
    }
    // Releases the copy After from now, from a thread of its own.
    std::thread ReleaseAfter(std::chrono::milliseconds After) {
        return std::thread([this, After] {
            std::this_thread::sleep_for(After);
            Go.set_value();
        });
    }
};

// A write by another query of the same connection while a result is shown does not reach
// the shown rows, whether they are read from the file while it is copied or from a WAL
// file's snapshot not yet copied: they stay the count's, and the write is done.
TEST_P(LargeResultTest, OwnWriteLeavesTheShownRowsAsTheyWere) {
    if (Pg()) GTEST_SKIP() << "SQLite's snapshots";
    TCopyHold Hold;
    Policy.WaitBelowBytes = 0;
    Policy.LastPart = Hold.Hook();
    SetSQLiteCopyPolicy(Policy);
    const int64_t N = 3000;
    MakeTable(N);
    Query.SetSQL("select id, name from " + Table);
    Query.Open();
    ASSERT_EQ(Query.RecordCount(), N);
    const TResultSet& R = *Query.Result();
    EXPECT_EQ(R.Value(0, 0).Integer, 1);

    // The write waits for the copy; reading the rows takes far less than the hold.
    std::thread Release = Hold.ReleaseAfter(std::chrono::milliseconds(300));
    TQuery Other("Other", &Session);
    Exec("delete from " + Table + " where id % 2 = 0", &Other);
    for (int64_t Row : {N - 1, N / 2, int64_t(1)}) EXPECT_EQ(R.Value(Row, 0).Integer, Row + 1);
    Release.join();
    Exec("update " + Table + " set name = 'neu'", &Other);
    for (int64_t Row = N - 1; Row >= 0; Row -= 7) {
        ASSERT_EQ(R.Value(Row, 0).Integer, Row + 1) << Row;
        ASSERT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string(Row + 1)) << Row;
    }
    EXPECT_FALSE(R.Failed());
    Other.SetSQL("select count(*), min(name) from " + Table);
    Other.Open();
    EXPECT_EQ(Other.Result()->Value(0, 0).Integer, N / 2);
    EXPECT_EQ(Other.Result()->DisplayText(0, 1), "neu");
    Other.Close();
    EXPECT_EQ(Write(DbFile, "insert into " + Table + " values (-1, 'dazu')"), SQLITE_OK);
}

// Idle time given while the file is still copied sleeps on the copy, rather than come back at
// once for the event loop to call again: the slice ends with the switch to the copy.
TEST_P(LargeResultTest, IdleTimeSleepsOnTheCopy) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    TCopyHold Hold;
    Policy.WaitBelowBytes = 0;
    Policy.LastPart = Hold.Hook();
    SetSQLiteCopyPolicy(Policy);
    MakeTable(3000);
    Query.SetSQL("select id, name from " + Table);
    Query.Open();
    const TResultSet& R = *Query.Result();
    const std::string Insert = "insert into " + Table + " values (-1, 'dazu')";
    EXPECT_EQ(Write(DbFile, Insert), SQLITE_BUSY);
    std::thread Release = Hold.ReleaseAfter(std::chrono::milliseconds(30));
    EXPECT_FALSE(R.UseIdleTime(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
    EXPECT_EQ(Write(DbFile, Insert), SQLITE_OK);
    Release.join();
    EXPECT_EQ(R.Value(2999, 0).Integer, 3000);
    EXPECT_FALSE(R.Failed());
}

int SeenCalls = 0;
void Seen(sqlite3_context* C, int, sqlite3_value** V) {
    ++SeenCalls;
    sqlite3_result_value(C, V[0]);
}
int AddSeen(sqlite3* Db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(Db, "kl_seen", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   &Seen, nullptr, nullptr);
}

// A statement whose rows come too slowly for a copy to pay (a sparse filter) runs once: its
// rows are kept from the run that found it slow, however long a single step of it took.
TEST_P(LargeResultTest, SlowResultsRunOnce) {
    if (GetParam() != TKind::SQLiteRollback) GTEST_SKIP() << "rollback-journal files only";
    const int64_t N = 3000;
    MakeTable(N);
    Policy.Budget = std::chrono::milliseconds(0);
    SetSQLiteCopyPolicy(Policy);
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(&AddSeen)), SQLITE_OK);
    struct TCase {
        std::string Where;
        int64_t Rows, Every;
    } const Cases[] = {{" where kl_seen(id) % 7 = 0", N / 7, 7},
                       {" where kl_seen(id) >= " + std::to_string(N), 1, N},
                       {" where kl_seen(id) > 0", N, 1}};
    for (const TCase& C : Cases) {
        TFileQuery F(Alias, DbFile, Query.StoreLimits);
        Stages.clear();
        SeenCalls = 0;
        F.Query.SetSQL("select id, name from " + Table + C.Where);
        F.Query.Open();
        EXPECT_EQ(SeenCalls, N) << C.Where;
        EXPECT_FALSE(Copied()) << C.Where;
        ASSERT_EQ(F.Query.RecordCount(), C.Rows) << C.Where;
        const TResultSet& R = *F.Query.Result();
        for (int64_t Row = C.Rows - 1; Row >= 0; Row -= 11) {
            ASSERT_EQ(R.Value(Row, 0).Integer, (Row + 1) * C.Every) << C.Where;
            ASSERT_EQ(R.DisplayText(Row, 1), "Zeile " + std::to_string((Row + 1) * C.Every));
        }
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&AddSeen));
}

INSTANTIATE_TEST_SUITE_P(Engines, LargeResultTest,
                         ::testing::Values(TKind::SQLiteWal, TKind::SQLiteRollback,
                                           TKind::Postgres),
                         [](const auto& Info) {
                             switch (Info.param) {
                             case TKind::SQLiteWal: return "SQLiteWal";
                             case TKind::SQLiteRollback: return "SQLiteRollback";
                             default: return "Postgres";
                             }
                         });

} // namespace
