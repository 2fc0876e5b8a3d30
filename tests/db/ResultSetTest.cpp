#include "ResultSet.h"
#include "DBErrors.h"
#include "DataSource.h"
#include "Engine.h"
#include "FloatText.h"
#include "SpillFile.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <functional>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

TEST(TResultSet, ValuesSurviveChunksAndFormatOnDemand) {
    TResultSet R({"i", "f", "t", "n", "b"});
    const int Rows = TResultSet::RowsPerChunk * 2 + 7;
    const std::string Long(300, 'x'); // length needs a two-byte varint
    for (int I = 0; I < Rows; ++I) {
        R.BeginRow();
        R.AddInteger(I - 5);
        R.AddFloat(I / 4.0);
        R.AddText(I % 2 ? std::string_view(Long) : std::string_view("ä"));
        R.AddNull();
        R.AddBlob(std::string_view("\0\1", 2));
        R.EndRow();
    }
    ASSERT_EQ(R.RowCount(), Rows);
    for (int I : {0, 1, TResultSet::RowsPerChunk - 1, TResultSet::RowsPerChunk, Rows - 1}) {
        EXPECT_EQ(R.Value(I, 0).Integer, I - 5);
        EXPECT_EQ(R.Value(I, 1).Float, I / 4.0);
        EXPECT_EQ(R.Value(I, 2).Bytes, I % 2 ? Long : "ä");
        EXPECT_EQ(R.Value(I, 3).Type, TValueType::Null);
        EXPECT_EQ(R.Value(I, 4).Bytes.size(), 2u);
    }
    EXPECT_EQ(R.DisplayText(0, 0), "-5");
    EXPECT_EQ(R.DisplayText(1, 1), "0.25");
    EXPECT_EQ(R.DisplayText(0, 3), "");
    EXPECT_EQ(R.DisplayText(0, 4), "(BLOB, 2 Bytes)");
    // Compact: little more than the values themselves.
    const size_t Values = size_t(Rows) * (8 + 8 + 2 + 2 + (1 + 300) / 2 + 2);
    EXPECT_LT(R.StorageBytes(), Values * 2);
}

TEST(TResultSet, FloatsShowShortestExactForm) {
    TResultSet R({"f"});
    const double Values[] = {0.1, 1e300, -0.0, 3.0, std::numeric_limits<double>::quiet_NaN()};
    for (double V : Values) {
        R.BeginRow();
        R.AddFloat(V);
        R.EndRow();
    }
    EXPECT_EQ(R.DisplayText(0, 0), "0.1");
    EXPECT_EQ(R.DisplayText(1, 0), "1e+300");
    EXPECT_EQ(R.DisplayText(2, 0), "-0");
    EXPECT_EQ(R.DisplayText(3, 0), "3");
    EXPECT_EQ(R.DisplayText(4, 0), "nan");
}

// A value whose bytes tell which row it belongs to, so a row read from the wrong place shows.
std::string RowText(int64_t Row, size_t Size) {
    std::string S(Size, char('a' + Row % 26));
    const std::string Tag = std::to_string(Row) + ":";
    S.replace(0, std::min(Tag.size(), Size), Tag.substr(0, Size));
    return S;
}

void Fill(TResultSet& R, int64_t Rows, size_t (*Size)(int64_t)) {
    for (int64_t I = 0; I < Rows; ++I) {
        R.BeginRow();
        R.AddInteger(I);
        R.AddBlob(RowText(I, Size(I)));
        R.EndRow();
    }
}

void ExpectRows(const TResultSet& R, int64_t Rows, size_t (*Size)(int64_t), const char* Case) {
    ASSERT_EQ(R.RowCount(), Rows) << Case;
    // Backwards, then scattered: each read may evict the chunk of the one before.
    for (int64_t I = Rows - 1; I >= 0; --I) {
        const TValue V = R.Value(I, 1);
        ASSERT_EQ(V.Type, TValueType::Blob) << Case << " row " << I;
        ASSERT_EQ(V.Bytes, RowText(I, Size(I))) << Case << " row " << I;
        ASSERT_EQ(R.Value(I, 0).Integer, I) << Case << " row " << I;
    }
    for (int64_t I = 0; I < Rows; I += 7)
        ASSERT_EQ(R.Value((I * 7919) % Rows, 0).Integer, (I * 7919) % Rows) << Case;
}

// The chunk limits are what keep the 32-bit row offsets exact: a row must never start at or
// past ChunkBytes, whatever the value sizes, in memory, in the file and in the cache.
TEST(TResultSet, ChunkLimitsKeepEveryRowExact) {
    struct TCase {
        const char* Name;
        TStoreLimits Limits;
        int64_t Rows;
        size_t (*Size)(int64_t);
    };
    auto Limits = [](uint64_t ChunkBytes, int64_t ChunkRows, uint64_t Memory, uint64_t Cache) {
        TStoreLimits L;
        L.ChunkBytes = ChunkBytes;
        L.ChunkRows = ChunkRows;
        L.MemoryBytes = Memory;
        L.CacheBytes = Cache;
        return L;
    };
    const TCase Cases[] = {
        {"rows larger than a chunk", Limits(100, 4096, 1 << 30, 1 << 30), 50,
         [](int64_t R) { return size_t(150 + R); }},
        // 1 + 8 + 1 + 1 + N bytes a row: two rows end exactly at the limit, then one is it.
        {"rows ending exactly at the limit", Limits(64, 4096, 1 << 30, 1 << 30), 40,
         [](int64_t) { return size_t(21); }},
        {"a row exactly the limit", Limits(64, 4096, 1 << 30, 1 << 30), 40,
         [](int64_t) { return size_t(53); }},
        {"all in the file, tiny cache", Limits(1000, 4096, 0, 1), 3000,
         [](int64_t R) { return size_t(R % 97); }},
        {"some in memory, rest in the file", Limits(4096, 16, 20000, 5000), 2000,
         [](int64_t R) { return size_t(R % 200); }},
        {"exactly one chunk of rows", Limits(1 << 30, 4096, 0, 0), 4096,
         [](int64_t) { return size_t(3); }},
        {"1 MB values, three to a chunk", Limits(3 << 20, 4096, 0, 0), 12,
         [](int64_t) { return size_t(1 << 20); }},
        {"limit above the offset range is clamped", Limits(UINT64_MAX, 4096, 0, 0), 5000,
         [](int64_t R) { return size_t(R % 5); }},
    };
    for (const TCase& C : Cases) {
        TResultSet R({"i", "b"}, C.Limits);
        Fill(R, C.Rows, C.Size);
        ExpectRows(R, C.Rows, C.Size, C.Name);
    }
}

std::string NewDir() {
    char Pattern[] = "/tmp/kl-spill.XXXXXX";
    return mkdtemp(Pattern);
}

// The open descriptors of a process that point into Dir (a nameless file shows as deleted).
std::vector<std::string> FilesIn(pid_t Pid, const std::string& Dir) {
    std::vector<std::string> Found;
    for (const auto& E :
         std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd")) {
        std::error_code Ec;
        const std::string Target = std::filesystem::read_symlink(E.path(), Ec).string();
        if (!Ec && Target.rfind(Dir + "/", 0) == 0) Found.push_back(Target);
    }
    return Found;
}

TEST(TResultSet, SpillFileHasNoNameAndGoesWithTheResult) {
    const std::string Dir = NewDir();
    TStoreLimits L;
    L.MemoryBytes = 0;
    L.ChunkBytes = 4096;
    L.SpillDir = Dir;
    {
        TResultSet R({"i", "b"}, L);
        Fill(R, 1000, [](int64_t) { return size_t(100); });
        EXPECT_GT(R.SpilledBytes(), 100000u);
        EXPECT_TRUE(std::filesystem::is_empty(Dir));
        const auto Open = FilesIn(getpid(), Dir);
        ASSERT_EQ(Open.size(), 1u);
        EXPECT_NE(Open[0].find("(deleted)"), std::string::npos) << Open[0];
    }
    EXPECT_TRUE(FilesIn(getpid(), Dir).empty());

    // A process killed while it holds spilled rows leaves nothing behind.
    int Ready[2];
    ASSERT_EQ(pipe(Ready), 0);
    const pid_t Child = fork();
    if (Child == 0) {
        TResultSet R({"i", "b"}, L);
        Fill(R, 1000, [](int64_t) { return size_t(100); });
        (void)!write(Ready[1], "x", 1);
        for (;;) pause();
    }
    char X;
    ASSERT_EQ(read(Ready[0], &X, 1), 1);
    EXPECT_EQ(FilesIn(Child, Dir).size(), 1u);
    kill(Child, SIGKILL);
    waitpid(Child, nullptr, 0);
    close(Ready[0]);
    close(Ready[1]);
    EXPECT_TRUE(std::filesystem::is_empty(Dir));
    std::filesystem::remove_all(Dir);
}

// Reads and writes of the temporary file that fail as a full or broken disk would.
class TFailingIO : public ISpillIO {
public:
    uint64_t Room = UINT64_MAX; // bytes the file takes before writes fail
    int WriteError = ENOSPC;    // 0: the write takes nothing and reports no error
    bool ReadFails = false;
    long Write(int Fd, const void* Data, size_t Size, uint64_t Offset) override {
        if (Offset + Size > Room) {
            if (!WriteError) return 0;
            errno = WriteError;
            return -1;
        }
        return long(::pwrite(Fd, Data, Size, off_t(Offset)));
    }
    long Read(int Fd, void* Data, size_t Size, uint64_t Offset) override {
        if (ReadFails) {
            errno = EIO;
            return -1;
        }
        return long(::pread(Fd, Data, Size, off_t(Offset)));
    }
};

// A full disk fails the rows' storing with a message naming the folder; a read-back that fails
// later puts the result into the failed state, reported once, and nothing throws from a read.
TEST(TResultSet, SpillFailuresReportedOnceAndNamed) {
    const std::string Dir = NewDir();
    TStoreLimits L;
    L.MemoryBytes = 0;
    L.ChunkBytes = 4096;
    L.CacheBytes = 1;
    L.SpillDir = Dir;
    struct Case {
        const char* Name;
        int Error;
        const char* Expected;
    } const Cases[] = {
        {"full", ENOSPC, "Kein Platz mehr für die Ergebniszeilen im temporären Ordner "},
        {"quota", EDQUOT, "Kein Platz mehr für die Ergebniszeilen im temporären Ordner "},
        {"nothing written", 0, "Kein Platz mehr für die Ergebniszeilen im temporären Ordner "},
        {"broken", EIO, "Die Ergebniszeilen können im temporären Ordner "},
    };
    for (const Case& C : Cases) {
        TFailingIO IO;
        IO.Room = 50000;
        IO.WriteError = C.Error;
        L.SpillIO = &IO;
        TResultSet R({"i", "b"}, L);
        const std::string Message =
            MessageOf([&] { Fill(R, 1000, [](int64_t) { return size_t(100); }); });
        EXPECT_EQ(Message.rfind(C.Expected + Dir, 0), 0u) << C.Name << ": " << Message;
        EXPECT_EQ(R.SpilledBytes(), 0u) << C.Name; // the space is given back at once
    }

    TFailingIO IO;
    L.SpillIO = &IO;
    TResultSet R({"i", "b"}, L);
    std::vector<std::string> Failures;
    R.OnFailure = KeepMessages(Failures);
    Fill(R, 1000, [](int64_t) { return size_t(100); });
    EXPECT_EQ(R.Value(10, 0).Integer, 10);
    IO.ReadFails = true;
    for (int64_t Row : {900, 901, 10, 500})
        EXPECT_EQ(R.Value(Row, 0).Type, TValueType::Null) << Row;
    EXPECT_EQ(R.DisplayText(700, 1), "");
    EXPECT_TRUE(R.Failed());
    ASSERT_EQ(Failures.size(), 1u);
    EXPECT_EQ(Failures[0].rfind("Die Ergebniszeilen im temporären Ordner " + Dir, 0), 0u)
        << Failures[0];
    std::filesystem::remove_all(Dir);
}

// A cursor that serves rows 0, 1, 2, ... and fails from its Nth fetch on.
class TFakeCursor : public IRowCursor {
public:
    TFakeCursor(int64_t Rows, int FailFrom) : Rows(Rows), FailFrom(FailFrom) {}
    int64_t RowCount() const override { return Rows; }
    void Fetch(int64_t First, int64_t Count, uint64_t, TResultSet& Out) override {
        if (++Fetches >= FailFrom) throw EDBEngineError({"Server weg"}, 1);
        for (int64_t I = First; I < First + Count; ++I) {
            Out.BeginRow();
            Out.AddInteger(I);
            Out.EndRow();
        }
    }
    void Close() noexcept override { ++*Closes; }
    int64_t Rows;
    int FailFrom;
    int Fetches = 0;
    std::shared_ptr<int> Closes = std::make_shared<int>(0);
};

TEST(TResultSet, CursorPagesAndOneFailureReport) {
    TStoreLimits L;
    L.FirstFetchRows = 10;
    L.ChunkBytes = 200; // about 20 rows per later fetch
    L.CacheBytes = 1;
    auto Cursor = std::make_unique<TFakeCursor>(1000, 6);
    auto* Fake = Cursor.get();
    auto Closes = Cursor->Closes;
    std::vector<std::string> Failures;
    {
        TResultSet R({"i"}, L);
        R.OnFailure = KeepMessages(Failures);
        R.SetCursor(std::move(Cursor));
        EXPECT_EQ(Fake->Fetches, 1); // the first screen comes with the command
        EXPECT_EQ(R.RowCount(), 1000);
        for (int64_t Row : {0, 9, 10, 999, 500, 11}) EXPECT_EQ(R.Value(Row, 0).Integer, Row) << Row;
        EXPECT_TRUE(Failures.empty());
        // The next fetch fails: values read as NULL, reported once however often asked.
        for (int I = 0; I < 3; ++I) EXPECT_EQ(R.Value(300 + I, 0).Type, TValueType::Null);
        EXPECT_EQ(R.DisplayText(700, 0), "");
        EXPECT_TRUE(R.Failed());
        EXPECT_EQ(Failures, std::vector<std::string>{"Server weg"});
        EXPECT_EQ(*Closes, 0);
    }
    EXPECT_EQ(*Closes, 1);
}

// A cursor whose rows hold Bytes(row) bytes and which stops a fetch at its byte budget.
class TWideCursor : public IRowCursor {
public:
    TWideCursor(int64_t Rows, std::function<size_t(int64_t)> Bytes)
        : Rows(Rows), Bytes(std::move(Bytes)) {}
    int64_t RowCount() const override { return Rows; }
    void Fetch(int64_t First, int64_t Count, uint64_t MaxBytes, TResultSet& Out) override {
        Fetches.emplace_back(First, Count);
        for (int64_t I = First; I < First + Count; ++I) {
            Out.BeginRow();
            Out.AddInteger(I);
            Out.AddText(std::string(Bytes(I), 'x'));
            Out.EndRow();
            if (Out.AppendedBytes() >= MaxBytes) break;
        }
    }
    TPrepared PrepareFetch(int64_t, std::chrono::steady_clock::time_point) override {
        return TPrepared::Ready;
    }
    void Close() noexcept override {}
    int64_t Rows;
    std::function<size_t(int64_t)> Bytes;
    std::vector<std::pair<int64_t, int64_t>> Fetches;
};

// Pages cut short by the budget: every row is still reached, in any order, and a last page too
// wide for one fetch becomes an ordinary page.
TEST(TResultSet, PagesCutShortByTheByteBudget) {
    TStoreLimits L;
    L.ChunkBytes = 1000;
    L.FirstFetchRows = 10;
    L.CacheBytes = 1;
    L.IdleFromRows = 200;
    // Narrow rows, then wide ones from row 100 on.
    auto Cursor = std::make_unique<TWideCursor>(300, [](int64_t I) { return I < 100 ? 4 : 600; });
    auto* C = Cursor.get();
    TResultSet R({"i", "v"}, L);
    R.SetCursor(std::move(Cursor));
    EXPECT_FALSE(R.UseIdleTime(std::chrono::steady_clock::now())); // the last page: too wide
    for (int64_t Row : {5, 150, 299, 120, 0, 99, 100, 250, 298}) {
        EXPECT_EQ(R.Value(Row, 0).Integer, Row) << Row;
        EXPECT_EQ(R.Value(Row, 1).Bytes.size(), Row < 100 ? 4u : 600u) << Row;
        EXPECT_LE(R.StorageBytes(), 4 * (L.ChunkBytes + 600) + (256 << 10)) << Row;
    }
    EXPECT_FALSE(R.Failed());
    for (const auto& [First, Count] : C->Fetches) EXPECT_GE(Count, 1) << First;
}

// A cursor whose idle preparation takes a given number of calls, recording every fetch.
class TPreparingCursor : public IRowCursor {
public:
    TPreparingCursor(int64_t Rows, int Calls, TPrepared Last)
        : Rows(Rows), Calls(Calls), Last(Last) {}
    int64_t RowCount() const override { return Rows; }
    void Fetch(int64_t First, int64_t Count, uint64_t, TResultSet& Out) override {
        Fetches.emplace_back(First, Count);
        for (int64_t I = First; I < First + Count; ++I) {
            Out.BeginRow();
            Out.AddInteger(I);
            Out.EndRow();
        }
    }
    TPrepared PrepareFetch(int64_t First, std::chrono::steady_clock::time_point) override {
        Prepared.push_back(First);
        if (FailAt == int(Prepared.size())) throw EDBEngineError({"Datei weg"}, 1);
        return int(Prepared.size()) < Calls ? TPrepared::Working : Last;
    }
    void Close() noexcept override {}
    int64_t Rows;
    int Calls;
    TPrepared Last;
    int FailAt = 0;
    std::vector<std::pair<int64_t, int64_t>> Fetches;
    std::vector<int64_t> Prepared;
};

// A large result has its last page read once its cursor is ready, keeps it, and no other
// page reaches into it; small results and cursors that cannot prepare get no idle work, and
// a failure in idle work is reported once like a failed read.
TEST(TResultSet, IdleTimeReadsTheLastPageOnce) {
    TStoreLimits L;
    L.FirstFetchRows = 10;
    L.ChunkRows = 50;
    L.CacheBytes = 1;
    L.IdleFromRows = 1000;
    const auto Now = std::chrono::steady_clock::now();
    using TFetch = std::pair<int64_t, int64_t>;

    auto Cursor = std::make_unique<TPreparingCursor>(1010, 3, TPrepared::Ready);
    auto* C = Cursor.get();
    TResultSet R({"i"}, L);
    R.SetCursor(std::move(Cursor));
    EXPECT_TRUE(R.UseIdleTime(Now));
    EXPECT_TRUE(R.UseIdleTime(Now));
    EXPECT_EQ(C->Fetches, (std::vector<TFetch>{{0, 10}}));
    EXPECT_FALSE(R.UseIdleTime(Now)); // ready: the last 50 rows are read
    EXPECT_EQ(C->Prepared, (std::vector<int64_t>{960, 960, 960}));
    EXPECT_EQ(C->Fetches.back(), TFetch(960, 50));
    EXPECT_FALSE(R.UseIdleTime(Now));
    EXPECT_EQ(C->Prepared.size(), 3u);
    for (int64_t Row : {1009, 960, 975, 1008}) EXPECT_EQ(R.Value(Row, 0).Integer, Row);
    EXPECT_EQ(R.Value(955, 0).Integer, 955); // the page before stops short of the last one
    EXPECT_EQ(C->Fetches.back(), TFetch(950, 10));
    EXPECT_EQ(R.Value(1009, 0).Integer, 1009);
    EXPECT_EQ(C->Fetches.size(), 3u);

    // Not prepared in time: the last page is fetched when asked, then kept all the same.
    auto Late = std::make_unique<TPreparingCursor>(1000, 100, TPrepared::Ready);
    auto* LC = Late.get();
    TResultSet Jumped({"i"}, L);
    Jumped.SetCursor(std::move(Late));
    EXPECT_TRUE(Jumped.UseIdleTime(Now));
    EXPECT_EQ(Jumped.Value(990, 0).Integer, 990);
    EXPECT_EQ(LC->Fetches.back(), TFetch(950, 50));
    EXPECT_FALSE(Jumped.UseIdleTime(Now));
    EXPECT_EQ(LC->Prepared.size(), 1u);

    for (const auto& [Rows, Last, Calls] : {std::tuple{int64_t(999), TPrepared::Ready, 0},
                                            std::tuple{int64_t(5000), TPrepared::Unable, 1}}) {
        auto Other = std::make_unique<TPreparingCursor>(Rows, 1, Last);
        auto* O = Other.get();
        TResultSet Plain({"i"}, L);
        Plain.SetCursor(std::move(Other));
        EXPECT_FALSE(Plain.UseIdleTime(Now)) << Rows;
        EXPECT_FALSE(Plain.UseIdleTime(Now)) << Rows;
        EXPECT_EQ(int(O->Prepared.size()), Calls) << Rows;
        EXPECT_EQ(O->Fetches.size(), 1u) << Rows;
        EXPECT_EQ(Plain.Value(Rows - 1, 0).Integer, Rows - 1);
    }

    auto Failing = std::make_unique<TPreparingCursor>(1000, 5, TPrepared::Ready);
    Failing->FailAt = 2;
    TResultSet F({"i"}, L);
    std::vector<std::string> Failures;
    F.OnFailure = KeepMessages(Failures);
    F.SetCursor(std::move(Failing));
    EXPECT_TRUE(F.UseIdleTime(Now));
    EXPECT_FALSE(F.UseIdleTime(Now));
    EXPECT_TRUE(F.Failed());
    EXPECT_EQ(F.Value(3, 0).Type, TValueType::Null);
    EXPECT_FALSE(F.UseIdleTime(Now));
    EXPECT_EQ(Failures, std::vector<std::string>{"Datei weg"});
}

TEST(FloatText, PositionalUnlessVeryLargeOrSmallAndAlwaysExact) {
    struct Case {
        double V;
        const char* Text;
    } const Cases[] = {
        {500000.0, "500000"},
        {0.1, "0.1"},
        {1234.5, "1234.5"},
        {-0.0025, "-0.0025"},
        {3.0, "3"},
        {-0.0, "-0"},
        {0.30000000000000004, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-4, "0.00015"},
        {123456789012345.67, "123456789012345.67"},
        {1e14, "100000000000000"},
        {1e15, "1e+15"},
        {9007199254740993.0, "9.007199254740992e+15"}, // 2^53: the literal rounds to it
        {-1.2345678901234568e17, "-1.2345678901234568e+17"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& C : Cases) {
        const std::string T = FloatText(C.V);
        EXPECT_EQ(T, C.Text);
        double Back = 0;
        const auto [End, Ec] = std::from_chars(T.data(), T.data() + T.size(), Back);
        EXPECT_TRUE(Ec == std::errc() && End == T.data() + T.size()) << T;
        EXPECT_EQ(std::memcmp(&Back, &C.V, sizeof Back), 0) << T; // bit for bit, -0 included
    }
    EXPECT_EQ(FloatText(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(FloatText(-std::numeric_limits<double>::infinity()), "-inf");
}

std::string Repeat(std::string_view Piece, size_t Times) {
    std::string S;
    for (size_t I = 0; I < Times; ++I) S += Piece;
    return S;
}
QString Repeat(std::u16string_view Piece, size_t Times) {
    return QString::fromStdU16String(std::u16string(Piece)).repeated(qsizetype(Times));
}

// The grid shows a bounded prefix of a long text, cut between characters, with a mark.
TEST(GridText, LongTextsShowAPrefixWithAMark) {
    const QString Mark = QString::fromUtf8(" … [gekürzt]");
    const std::string A(GridTextChars, 'a');
    std::string Umlauts;
    for (size_t I = 0; I < GridTextChars + 1; ++I) Umlauts += "ä";
    struct Case {
        std::string Value;
        QString Shown;
    } const Cases[] = {
        {A, QString::fromStdString(A)},              // as long as allowed: whole
        {A + "b", QString::fromStdString(A) + Mark}, // one more: cut
        {A + std::string(5000000, 'b'), QString::fromStdString(A) + Mark},
        {Umlauts, QString::fromStdString(Umlauts.substr(0, 2 * GridTextChars)) + Mark},
        {Umlauts.substr(0, 2 * GridTextChars),
         QString::fromStdString(Umlauts.substr(0, 2 * GridTextChars))},
        {"\xF0\x9F\x98\x80" + A,
         QString::fromUtf8("\xF0\x9F\x98\x80") + QString::fromStdString(A.substr(1)) + Mark},
        // Bytes that are no character's lead each show as a replacement character: they count,
        // and a value of megabytes of them is never decoded whole.
        {std::string(5000000, '\x80'), QString(GridTextChars, QChar(0xFFFD)) + Mark},
        {std::string(GridTextChars + 1, '\x80'), QString(GridTextChars, QChar(0xFFFD)) + Mark},
        {Repeat("\xE2\x82\xAC", GridTextChars), Repeat(u"\u20AC", GridTextChars)},
        {Repeat("\xE2\x82\xAC", GridTextChars + 1), Repeat(u"\u20AC", GridTextChars) + Mark},
        {Repeat("\xF0\x9F\x98\x80", GridTextChars), Repeat(u"\U0001F600", GridTextChars)},
        {Repeat("\xF0\x9F\x98\x80", GridTextChars + 1),
         Repeat(u"\U0001F600", GridTextChars) + Mark},
        {Repeat("\xF0\x9F\x98\x80", 3 * GridTextChars),
         Repeat(u"\U0001F600", GridTextChars) + Mark},
        // A character cut by the byte bound lies beyond the shown prefix.
        {A.substr(1) + "\xF0\x9F\x98\x80" + std::string(20000, '\x80'),
         QString::fromStdString(A.substr(1)) + QString::fromUtf8("\xF0\x9F\x98\x80") + Mark},
    };
    // In memory, and spilled with a chunk of its own per long value, whose prefix is read from
    // the file.
    TStoreLimits Spilled;
    Spilled.MemoryBytes = 0;
    Spilled.ChunkBytes = 1024;
    Spilled.CacheBytes = 1;
    Spilled.SpillDir = NewDir();
    for (const TStoreLimits& L : {TStoreLimits{}, Spilled}) {
        TResultSet R({"n", "t"}, L);
        for (const auto& C : Cases) {
            R.BeginRow();
            R.AddInteger(7);
            R.AddText(C.Value);
            R.EndRow();
        }
        for (int Row = 0; Row < int(std::size(Cases)); ++Row) {
            EXPECT_EQ(GridText(R, Row, 1), Cases[Row].Shown) << Row;
            EXPECT_EQ(GridText(R, Row, 0), "7") << Row;
            EXPECT_EQ(R.Value(Row, 1).Bytes, Cases[Row].Value) << Row; // the value is untouched
        }
    }
    std::filesystem::remove_all(Spilled.SpillDir);
}

// Counts what is read back from the temporary file.
class TCountingIO : public ISpillIO {
public:
    uint64_t ReadBytes = 0;
    long Write(int Fd, const void* Data, size_t Size, uint64_t Offset) override {
        return long(::pwrite(Fd, Data, Size, off_t(Offset)));
    }
    long Read(int Fd, void* Data, size_t Size, uint64_t Offset) override {
        ReadBytes += Size;
        return long(::pread(Fd, Data, Size, off_t(Offset)));
    }
};

// A screen of rows that each hold a value of a megabyte shows from a few kilobytes per cell:
// a repaint never reads the values whole back from the temporary file.
TEST(GridText, AScreenOfHugeValuesReadsOnlyTheirPrefixes) {
    TCountingIO IO;
    TStoreLimits L;
    L.MemoryBytes = 0;
    L.SpillDir = NewDir();
    L.SpillIO = &IO;
    TResultSet R({"id", "big", "blob", "note"}, L);
    const std::string Big(1 << 20, 'x');
    for (int Row = 0; Row < 40; ++Row) {
        R.BeginRow();
        R.AddInteger(Row);
        R.AddText(Big);
        R.AddBlob(Big);
        R.AddText("n" + std::to_string(Row));
        R.EndRow();
    }
    for (int Repaint = 0; Repaint < 2; ++Repaint) {
        IO.ReadBytes = 0;
        for (int Row = 5; Row < 35; ++Row) {
            EXPECT_EQ(GridText(R, Row, 0), QString::number(Row));
            EXPECT_TRUE(GridText(R, Row, 1).startsWith(QString(100, QLatin1Char('x'))));
            EXPECT_EQ(GridText(R, Row, 2), "(BLOB, 1048576 Bytes)");
            EXPECT_EQ(GridText(R, Row, 3), "n" + QString::number(Row));
        }
        EXPECT_LT(IO.ReadBytes, 30u * 4 * 20000) << "repaint " << Repaint;
    }
    EXPECT_EQ(R.Value(20, 1).Bytes, Big); // the whole value is still there to copy
    std::filesystem::remove_all(L.SpillDir);
}

} // namespace
