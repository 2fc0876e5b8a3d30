// What SQLite's reading of a large file costs per page, and what reading ahead would save.
// SQLite reads one page per pread; on this kind of machine the system call, not the copy, is
// most of a count over 10,000,000 rows. This probe runs the count, the far jump and the plain
// step over a file twice, through SQLite's own file layer and through a thin layer in front of
// it that reads the main database file in blocks of 256 KiB and serves the pages from there,
// and prints wall and CPU seconds of each. A probe only: the program does not use the layer.
// It drops its block whenever a lock or transaction changes or the file is written; putting it
// into the program would need tests that no stale page is ever served.
//   sqlite_readahead_probe FILE [SQL]      (SQL defaults to "select * from t")
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int BlockBytes = 256 * 1024;

double Clock(clockid_t Id) {
    timespec T{};
    clock_gettime(Id, &T);
    return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

sqlite3_vfs* Base = nullptr;

struct TFile {
    sqlite3_file File; // first: SQLite sees this
    sqlite3_file* Real;
    bool Main;
    std::vector<char>* Block;
    sqlite3_int64 At;
    int Valid;
};

TFile& Of(sqlite3_file* F) { return *reinterpret_cast<TFile*>(F); }
const sqlite3_io_methods& Real(sqlite3_file* F) { return *Of(F).Real->pMethods; }

int Read(sqlite3_file* F, void* P, int N, sqlite3_int64 Off) {
    TFile& T = Of(F);
    if (!T.Main || N > BlockBytes) return Real(F).xRead(T.Real, P, N, Off);
    if (Off < T.At || Off + N > T.At + T.Valid) {
        const sqlite3_int64 Start = Off - Off % BlockBytes;
        const int Rc = Real(F).xRead(T.Real, T.Block->data(), BlockBytes, Start);
        T.Valid = Rc == SQLITE_OK ? BlockBytes : 0; // the last block of the file: no caching
        T.At = Start;
        if (Off + N > T.At + T.Valid) return Real(F).xRead(T.Real, P, N, Off);
    }
    std::memcpy(P, T.Block->data() + (Off - T.At), size_t(N));
    return SQLITE_OK;
}

// Anything that may change the file, or start another transaction, drops the block.
int Drop(sqlite3_file* F) {
    Of(F).Valid = 0;
    return SQLITE_OK;
}
int Write(sqlite3_file* F, const void* P, int N, sqlite3_int64 Off) {
    Drop(F);
    return Real(F).xWrite(Of(F).Real, P, N, Off);
}
int Truncate(sqlite3_file* F, sqlite3_int64 Size) {
    Drop(F);
    return Real(F).xTruncate(Of(F).Real, Size);
}
int Sync(sqlite3_file* F, int Flags) { return Real(F).xSync(Of(F).Real, Flags); }
int FileSize(sqlite3_file* F, sqlite3_int64* Size) { return Real(F).xFileSize(Of(F).Real, Size); }
int Lock(sqlite3_file* F, int L) {
    Drop(F);
    return Real(F).xLock(Of(F).Real, L);
}
int Unlock(sqlite3_file* F, int L) {
    Drop(F);
    return Real(F).xUnlock(Of(F).Real, L);
}
int CheckReserved(sqlite3_file* F, int* Out) { return Real(F).xCheckReservedLock(Of(F).Real, Out); }
int FileControl(sqlite3_file* F, int Op, void* Arg) {
    return Real(F).xFileControl(Of(F).Real, Op, Arg);
}
int SectorSize(sqlite3_file* F) { return Real(F).xSectorSize(Of(F).Real); }
int Characteristics(sqlite3_file* F) { return Real(F).xDeviceCharacteristics(Of(F).Real); }
int ShmMap(sqlite3_file* F, int Page, int Size, int Extend, void volatile** P) {
    return Real(F).xShmMap(Of(F).Real, Page, Size, Extend, P);
}
int ShmLock(sqlite3_file* F, int Offset, int N, int Flags) {
    Drop(F);
    return Real(F).xShmLock(Of(F).Real, Offset, N, Flags);
}
void ShmBarrier(sqlite3_file* F) { Real(F).xShmBarrier(Of(F).Real); }
int ShmUnmap(sqlite3_file* F, int Delete) { return Real(F).xShmUnmap(Of(F).Real, Delete); }
int Close(sqlite3_file* F) {
    TFile& T = Of(F);
    const int Rc = T.Real->pMethods ? T.Real->pMethods->xClose(T.Real) : SQLITE_OK;
    delete T.Block;
    sqlite3_free(T.Real);
    return Rc;
}

const sqlite3_io_methods Methods = {
    2,        Close,         Read,        Write,      Truncate,        Sync,   FileSize, Lock,
    Unlock,   CheckReserved, FileControl, SectorSize, Characteristics, ShmMap, ShmLock,  ShmBarrier,
    ShmUnmap, nullptr,       nullptr};

int Open(sqlite3_vfs*, sqlite3_filename Name, sqlite3_file* F, int Flags, int* OutFlags) {
    TFile& T = Of(F);
    std::memset(&T, 0, sizeof T);
    T.Real = static_cast<sqlite3_file*>(sqlite3_malloc(Base->szOsFile));
    std::memset(T.Real, 0, size_t(Base->szOsFile));
    const int Rc = Base->xOpen(Base, Name, T.Real, Flags, OutFlags);
    if (Rc != SQLITE_OK) {
        sqlite3_free(T.Real);
        return Rc;
    }
    T.Main = Flags & SQLITE_OPEN_MAIN_DB;
    T.Block = new std::vector<char>(BlockBytes);
    F->pMethods = &Methods;
    return SQLITE_OK;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [SQL]\n", argv[0]);
        return 2;
    }
    const std::string Sql = argc > 2 ? argv[2] : "select * from t";
    Base = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs Ahead = *Base;
    Ahead.zName = "readahead";
    Ahead.szOsFile = int(sizeof(TFile));
    Ahead.xOpen = Open;
    sqlite3_vfs_register(&Ahead, 0);

    const std::string Count = "select count(*) from (" + Sql + "\n)";
    sqlite3* Probe = nullptr;
    sqlite3_open_v2(argv[1], &Probe, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Probe, Count.c_str(), -1, &S, nullptr);
    sqlite3_step(S);
    const long long Rows = sqlite3_column_int64(S, 0);
    sqlite3_finalize(S);
    sqlite3_close(Probe);
    const std::string Jump = "select * from (" + Sql + "\n) limit -1 offset " +
                             std::to_string(Rows > 50 ? Rows - 50 : 0);

    for (int Round = 0; Round < 2; ++Round)
        for (const std::string* Text : {&Count, &Jump, &Sql})
            for (const char* Vfs : {static_cast<const char*>(nullptr), "readahead"}) {
                sqlite3* Db = nullptr;
                sqlite3_open_v2(argv[1], &Db, SQLITE_OPEN_READONLY, Vfs);
                const double W = Clock(CLOCK_MONOTONIC), C = Clock(CLOCK_PROCESS_CPUTIME_ID);
                sqlite3_prepare_v2(Db, Text->c_str(), -1, &S, nullptr);
                long long N = 0;
                while (sqlite3_step(S) == SQLITE_ROW) ++N;
                sqlite3_finalize(S);
                std::printf("%-10s %-5s rows=%lld wall=%.3f cpu=%.3f\n", Vfs ? Vfs : "sqlite",
                            Text == &Count  ? "count"
                            : Text == &Jump ? "jump"
                                            : "step",
                            N, Clock(CLOCK_MONOTONIC) - W, Clock(CLOCK_PROCESS_CPUTIME_ID) - C);
                sqlite3_close(Db);
            }
    return 0;
}
