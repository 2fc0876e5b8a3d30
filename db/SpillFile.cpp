/*
 * Keeps data in a temporary file without a name, written at its end and read back from any offset.
 * Append returns where its data starts, and the caller passes that offset to Read. Both loop
 * because one call may move fewer bytes than asked, and failures surface as EDatabaseError.
 */
#include "SpillFile.h"

#include "DBErrors.h"
#include "PlatformTexts.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void Raise(const char* Fmt, const std::string& Dir, int Err) {
    throw EDatabaseError(Format(Fmt, {Dir, std::strerror(Err)}));
}

} // namespace

TSpillFile::TSpillFile(std::string Dir, ISpillIO* IO) : FDir(std::move(Dir)), FIO(IO) {
    if (FDir.empty()) {
        const char* T = std::getenv("TMPDIR");
        FDir = T && *T ? T : "/tmp";
    }
    FFd = ::open(FDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors can mean that O_TMPFILE is not supported here, so a named file is created and
    // unlinked at once; it then lives only as long as its descriptor.
    if (FFd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string Name = FDir + "/klsql-rows.XXXXXX";
        FFd = ::mkostemp(Name.data(), O_CLOEXEC);
        if (FFd >= 0) ::unlink(Name.c_str());
    }
    if (FFd < 0) Raise(SSpillCreateError, FDir, errno);
}

TSpillFile::~TSpillFile() {
    if (FFd >= 0) ::close(FFd);
}

uint64_t TSpillFile::Append(const void* Data, size_t N) {
    const uint64_t At = FSize;
    auto* P = static_cast<const char*>(Data);
    size_t Done = 0;
    while (Done < N) {
        const ssize_t W = FIO ? FIO->Write(FFd, P + Done, N - Done, At + Done)
                              : ::pwrite(FFd, P + Done, N - Done, off_t(At + Done));
        if (W < 0 && errno == EINTR) continue;
        if (W <= 0) {
            // Saved before ftruncate can overwrite errno. A write of 0 bytes counts as a full
            // disk, as retrying might not end.
            const int Err = W < 0 ? errno : ENOSPC;
            // Give the space back at once; the result is dropped anyway.
            if (::ftruncate(FFd, 0) == 0) FSize = 0;
            if (Err == ENOSPC || Err == EDQUOT || Err == EFBIG) Raise(SSpillFull, FDir, Err);
            Raise(SSpillWriteError, FDir, Err);
        }
        Done += size_t(W);
    }
    FSize = At + N;
    return At;
}

void TSpillFile::Read(uint64_t Offset, void* Data, size_t N) const {
    auto* P = static_cast<char*>(Data);
    size_t Done = 0;
    while (Done < N) {
        const ssize_t R = FIO ? FIO->Read(FFd, P + Done, N - Done, Offset + Done)
                              : ::pread(FFd, P + Done, N - Done, off_t(Offset + Done));
        if (R < 0 && errno == EINTR) continue;
        // A result of 0 means the file ended too early and is reported as EIO.
        if (R <= 0) Raise(SSpillReadError, FDir, R < 0 ? errno : EIO);
        Done += size_t(R);
    }
}
