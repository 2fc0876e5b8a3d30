#include "PageCopy.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

std::string TempDir(const std::string& Dir) {
    if (!Dir.empty()) return Dir;
    const char* T = std::getenv("TMPDIR");
    return T && *T ? T : "/tmp";
}

// SQLite takes the copy's name as a URI: the characters that end or escape a URI path.
std::string FileUri(const std::string& Path, const char* Query = "mode=ro&nolock=1") {
    std::string Uri = "file:";
    for (const char C : Path) {
        if (C == '%' || C == '?' || C == '#') {
            static const char Hex[] = "0123456789ABCDEF";
            Uri += '%';
            Uri += Hex[(unsigned char)C >> 4];
            Uri += Hex[(unsigned char)C & 15];
        } else {
            Uri += C;
        }
    }
    return Uri + "?" + Query;
}

// Closes the writing side and removes the name and its folder on every way out.
struct TNamedCopy {
    std::string Folder, File;
    int Fd = -1;
    ~TNamedCopy() {
        if (Fd >= 0) ::close(Fd);
        Unname();
    }
    void Unname() {
        if (!File.empty()) ::unlink(File.c_str());
        if (!Folder.empty()) ::rmdir(Folder.c_str());
        File.clear();
        Folder.clear();
    }
};

bool WriteAll(int Fd, const char* P, size_t N, uint64_t At);

// An empty file of mode 0600 in a new folder of mode 0700 in the temporary folder, when that
// has room for Bytes and some to spare for everyone else; else false with the reason.
bool MakeCopyFile(const std::string& Dir, uint64_t Bytes, TNamedCopy& Copy, std::string& WhyNot) {
    const std::string Folder = TempDir(Dir);
    if (FreeBytes(Folder) < Bytes + (8u << 20)) {
        WhyNot = "too little room in " + Folder;
        return false;
    }
    std::string Pattern = std::filesystem::absolute(Folder).string() + "/klsql-copy.XXXXXX";
    if (!::mkdtemp(Pattern.data())) {
        WhyNot = std::string("no folder in ") + Folder + ": " + std::strerror(errno);
        return false;
    }
    Copy.Folder = Pattern;
    Copy.File = Pattern + "/db";
    Copy.Fd = ::open(Copy.File.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Copy.Fd < 0) {
        WhyNot = std::string("no file in ") + Folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Copies N bytes at At from one file to the same place in the other. The kernel copies from
// page cache to page cache (or shares the blocks, where the file system can); a user buffer
// costs up to five times as much on a machine whose memory has gone cold.
bool CopyRange(int From, int To, uint64_t At, uint64_t N) {
    enum { Range, Send, Buffer } How = Range;
    std::vector<char> Buf;
    while (N > 0) {
        const size_t Step = size_t(std::min<uint64_t>(N, 1u << 30));
        ssize_t Done = -1;
        if (How == Range) {
            loff_t In = loff_t(At), Out = loff_t(At);
            Done = ::copy_file_range(From, &In, To, &Out, Step, 0);
            if (Done < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                How = Send;
                continue;
            }
        } else if (How == Send) {
            if (::lseek(To, off_t(At), SEEK_SET) < 0) return false;
            off_t In = off_t(At);
            Done = ::sendfile(To, From, &In, Step);
            if (Done < 0 && (errno == EINVAL || errno == ENOSYS)) {
                How = Buffer;
                continue;
            }
        } else {
            Buf.resize(size_t(1) << 20);
            Done = ::pread(From, Buf.data(), std::min(Step, Buf.size()), off_t(At));
            if (Done > 0 && !WriteAll(To, Buf.data(), size_t(Done), At)) return false;
        }
        if (Done < 0 && errno == EINTR) continue;
        if (Done <= 0) {
            if (Done == 0) errno = EIO; // the file is shorter than under the lock: not ours
            return false;
        }
        At += uint64_t(Done);
        N -= uint64_t(Done);
    }
    return true;
}

bool WriteAll(int Fd, const char* P, size_t N, uint64_t At) {
    while (N > 0) {
        const ssize_t W = ::pwrite(Fd, P, N, off_t(At));
        if (W < 0 && errno == EINTR) continue;
        if (W <= 0) return false;
        P += W;
        N -= size_t(W);
        At += uint64_t(W);
    }
    return true;
}

} // namespace

uint64_t FreeBytes(const std::string& Dir) {
    struct statvfs S {};
    if (::statvfs(TempDir(Dir).c_str(), &S) != 0) return 0;
    return uint64_t(S.f_bavail) * S.f_frsize;
}

std::unique_ptr<TPageCopy> TPageCopy::Start(sqlite3* Db, int SourceFd, const std::string& Dir,
                                            const std::function<void()>& MidCopy,
                                            std::function<void()> LastPart, std::string& WhyNot) {
    // SourceFd must be the file SQLite reads: same size and same header (whose change counter
    // moves with every commit) as through SQLite's own handle.
    sqlite3_file* Source = nullptr;
    sqlite3_int64 Size = 0;
    char Header[100] = {}, Ours[100] = {};
    struct stat St {};
    if (SourceFd < 0 ||
        sqlite3_file_control(Db, "main", SQLITE_FCNTL_FILE_POINTER, &Source) != SQLITE_OK ||
        !Source || !Source->pMethods || Source->pMethods->xFileSize(Source, &Size) != SQLITE_OK ||
        Size < 100 || Source->pMethods->xRead(Source, Header, 100, 0) != SQLITE_OK ||
        ::fstat(SourceFd, &St) != 0 || St.st_size != Size ||
        ::pread(SourceFd, Ours, 100, 0) != 100 || std::memcmp(Header, Ours, 100) != 0) {
        WhyNot = "the database file cannot be copied";
        return nullptr;
    }
    const std::string Folder = TempDir(Dir);
    auto Result = std::unique_ptr<TPageCopy>(new TPageCopy);
    TNamedCopy Copy;
    if (!MakeCopyFile(Dir, uint64_t(Size), Copy, WhyNot)) return nullptr;
    // Opened while still empty, so the name can go before a single page is written: SQLite
    // reads the file with the first statement. Not "immutable": that would take the empty
    // file's size for good. Nobody else can reach the copy, so it needs no locks.
    sqlite3* Raw = nullptr;
    const int Rc =
        sqlite3_open_v2(FileUri(Copy.File).c_str(), &Raw,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::shared_ptr<sqlite3> Opened(Raw, sqlite3_close_v2);
    Copy.Unname();
    if (Rc != SQLITE_OK) {
        WhyNot = sqlite3_errstr(Rc);
        return nullptr;
    }
    sqlite3_extended_result_codes(Raw, 1);

    // A small first part, then the writer a test starts meanwhile, then the rest while the
    // caller counts.
    const uint64_t First = std::min<uint64_t>(uint64_t(Size), 1u << 20);
    if (!CopyRange(SourceFd, Copy.Fd, 0, First)) {
        WhyNot = std::string("copying to ") + Folder + ": " + std::strerror(errno);
        return nullptr;
    }
    if (MidCopy) MidCopy();
    Result->Folder = Folder;
    Result->Opened = std::move(Opened);
    Result->Fd = Copy.Fd;
    Copy.Fd = -1;
    TPageCopy* R = Result.get();
    R->Rest = uint64_t(Size) - First;
    R->Worker = std::thread([R, SourceFd, First, Size, LastPart = std::move(LastPart)] {
        // In parts, so a result closed meanwhile does not wait for the whole file.
        constexpr uint64_t Part = 64u << 20;
        for (uint64_t At = First; At < uint64_t(Size) && !R->Failed; At += Part) {
            if (R->Stop) {
                R->Failed = ECANCELED;
                break;
            }
            if (!CopyRange(SourceFd, R->Fd, At, std::min(Part, uint64_t(Size) - At)))
                R->Failed = errno;
        }
        if (LastPart) LastPart();
        {
            const std::lock_guard<std::mutex> Hold(R->Lock);
            R->Finished = true;
        }
        R->Ended.notify_all();
    });
    return Result;
}

bool TPageCopy::WaitUntil(std::chrono::steady_clock::time_point Deadline) {
    std::unique_lock<std::mutex> Hold(Lock);
    return Ended.wait_until(Hold, Deadline, [this] { return bool(Finished); });
}

std::shared_ptr<sqlite3> TPageCopy::Finish(std::string& WhyNot) {
    if (Worker.joinable()) Worker.join();
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    if (Failed) {
        WhyNot = std::string("copying to ") + Folder + ": " + std::strerror(Failed);
        Opened.reset();
    }
    return std::move(Opened);
}

TPageCopy::~TPageCopy() {
    Stop = true;
    std::string Ignored;
    Finish(Ignored);
}

namespace {

// One value of a pragma of Db's main schema, or -1.
int64_t PragmaValue(sqlite3* Db, const char* Name) {
    sqlite3_stmt* S = nullptr;
    int64_t V = -1;
    const std::string Sql = std::string("PRAGMA main.") + Name;
    if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &S, nullptr) == SQLITE_OK &&
        sqlite3_step(S) == SQLITE_ROW)
        V = sqlite3_column_int64(S, 0);
    sqlite3_finalize(S);
    return V;
}

} // namespace

std::unique_ptr<TSnapshotCopy> TSnapshotCopy::Start(sqlite3* Source, const std::string& Dir,
                                                    std::string& WhyNot) {
    const int64_t Pages = PragmaValue(Source, "page_count");
    const int64_t PageSize = PragmaValue(Source, "page_size");
    if (Pages < 1 || PageSize < 512) {
        WhyNot = "the database cannot be copied";
        return nullptr;
    }
    auto Result = std::unique_ptr<TSnapshotCopy>(new TSnapshotCopy);
    TNamedCopy Copy;
    if (!MakeCopyFile(Dir, uint64_t(Pages) * uint64_t(PageSize), Copy, WhyNot)) return nullptr;
    // Both ends are opened while the file has a name, which goes before a page is written.
    // The writer keeps no journal: a copy that fails half-way is dropped, never rolled back.
    sqlite3* Raw = nullptr;
    int Rc = sqlite3_open_v2(FileUri(Copy.File).c_str(), &Raw,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    Result->Opened.reset(Raw, sqlite3_close_v2);
    if (Rc == SQLITE_OK)
        Rc =
            sqlite3_open_v2(FileUri(Copy.File, "nolock=1").c_str(), &Result->Writer,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (Rc == SQLITE_OK)
        Rc = sqlite3_exec(Result->Writer, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF",
                          nullptr, nullptr, nullptr);
    Copy.Unname();
    if (Rc != SQLITE_OK) {
        WhyNot = sqlite3_errstr(Rc);
        return nullptr;
    }
    sqlite3_extended_result_codes(Raw, 1);
    Result->Backup = sqlite3_backup_init(Result->Writer, "main", Source, "main");
    if (!Result->Backup) {
        WhyNot = sqlite3_errmsg(Result->Writer);
        return nullptr;
    }
    Result->Fd = Copy.Fd;
    Copy.Fd = -1;
    return Result;
}

bool TSnapshotCopy::Step(std::chrono::steady_clock::time_point Deadline) {
    while (Backup && !Done) {
        // About a millisecond's worth of pages between looks at the clock.
        const int Rc = sqlite3_backup_step(Backup, 256);
        if (Rc == SQLITE_DONE)
            Done = true;
        else if (Rc != SQLITE_OK)
            Failed = Rc;
        if (Failed || std::chrono::steady_clock::now() >= Deadline) break;
    }
    return Done || Failed;
}

std::shared_ptr<sqlite3> TSnapshotCopy::Finish(std::string& WhyNot) {
    if (Backup) sqlite3_backup_finish(Backup);
    Backup = nullptr;
    sqlite3_close_v2(Writer);
    Writer = nullptr;
    // The copy is no WAL file: the header's version bytes came from one.
    const char Legacy[2] = {1, 1};
    const bool Whole = Done && !Failed && WriteAll(Fd, Legacy, 2, 18);
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
    if (!Whole) {
        WhyNot = Failed ? sqlite3_errstr(Failed) : "the copy is incomplete";
        Opened.reset();
    }
    return std::move(Opened);
}

TSnapshotCopy::~TSnapshotCopy() {
    std::string Ignored;
    Finish(Ignored);
}
