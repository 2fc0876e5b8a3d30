#include "PageCopy.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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
std::string FileUri(const std::string& Path) {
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
    return Uri + "?mode=ro&nolock=1";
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

std::shared_ptr<sqlite3> CopyMainFile(sqlite3* Db, const std::string& Dir,
                                      const std::function<void()>& MidCopy, std::string& WhyNot) {
    // The file as SQLite reads it (through its own handle: a second descriptor of ours, once
    // closed, would drop every lock the process holds on the file).
    sqlite3_file* Source = nullptr;
    sqlite3_int64 Size = 0;
    if (sqlite3_file_control(Db, "main", SQLITE_FCNTL_FILE_POINTER, &Source) != SQLITE_OK ||
        !Source || !Source->pMethods || Source->pMethods->xFileSize(Source, &Size) != SQLITE_OK) {
        WhyNot = "the database file cannot be read directly";
        return nullptr;
    }
    const std::string Folder = TempDir(Dir);
    // Room for the copy, and some to spare for everyone else.
    if (FreeBytes(Folder) < uint64_t(Size) + (8u << 20)) {
        WhyNot = "too little room in " + Folder;
        return nullptr;
    }

    TNamedCopy Copy;
    std::string Pattern = std::filesystem::absolute(Folder).string() + "/klsql-copy.XXXXXX";
    if (!::mkdtemp(Pattern.data())) {
        WhyNot = std::string("no folder in ") + Folder + ": " + std::strerror(errno);
        return nullptr;
    }
    Copy.Folder = Pattern;
    Copy.File = Pattern + "/db";
    Copy.Fd = ::open(Copy.File.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Copy.Fd < 0) {
        WhyNot = std::string("no file in ") + Folder + ": " + std::strerror(errno);
        return nullptr;
    }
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

    std::vector<char> Buf(size_t(4) << 20);
    for (sqlite3_int64 At = 0; At < Size;) {
        const int N = int(std::min<sqlite3_int64>(sqlite3_int64(Buf.size()), Size - At));
        if (Source->pMethods->xRead(Source, Buf.data(), N, At) != SQLITE_OK) {
            WhyNot = "the database file could not be read";
            return nullptr;
        }
        if (!WriteAll(Copy.Fd, Buf.data(), size_t(N), uint64_t(At))) {
            WhyNot = std::string("writing to ") + Folder + ": " + std::strerror(errno);
            return nullptr;
        }
        At += N;
        if (At == N && MidCopy) MidCopy();
    }
    return Opened;
}
