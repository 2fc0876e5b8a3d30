#include "TextFile.h"

#include "Exceptions.h"
#include "PlatformTexts.h"
#include "Utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

bool IsValidUtf8(std::string_view S) {
    char32_t C;
    for (size_t I = 0; I < S.size();) {
        if (static_cast<unsigned char>(S[I]) < 0x80) { // a script is mostly ASCII
            ++I;
            continue;
        }
        if (!NextUtf8(S, I, C)) return false;
    }
    return true;
}

class TPosixWriter : public IFileWriter {
public:
    long Write(int Fd, const char* Data, size_t Size) override {
        ssize_t N;
        do N = ::write(Fd, Data, Size);
        while (N < 0 && errno == EINTR);
        return long(N);
    }
};

// An owned file descriptor; false when the open failed.
class TFd {
public:
    explicit TFd(int Fd = -1) : FFd(Fd) {}
    ~TFd() { Close(); }
    TFd(TFd&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TFd& operator=(TFd&& Other) noexcept {
        if (this != &Other) {
            Close();
            FFd = std::exchange(Other.FFd, -1);
        }
        return *this;
    }
    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    // Closes now; false when close reports a failure (a write that did not reach the disk).
    bool Close() { return FFd < 0 || ::close(std::exchange(FFd, -1)) == 0; }

private:
    int FFd;
};

} // namespace

std::string NormalizeLineBreaks(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size() + Text.size() / 32);
    for (size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') {
            Out += "\r\n";
            ++I;
        } else if (C == '\r' || C == '\n') {
            Out += "\r\n";
        } else {
            Out += C;
        }
    }
    return Out;
}

std::string DecodeText(std::string_view Bytes, TTextEncoding& Used) {
    if (IsValidUtf8(Bytes)) {
        Used = TTextEncoding::Utf8;
        return std::string(Bytes);
    }
    Used = TTextEncoding::Windows1252;
    std::string Out;
    Out.reserve(Bytes.size() + Bytes.size() / 8);
    for (char Ch : Bytes) AppendUtf8(Out, Cp1252Char(static_cast<unsigned char>(Ch)));
    return Out;
}

std::string EncodeText(std::string_view Text, TTextEncoding Preferred, TTextEncoding& Used) {
    Used = TTextEncoding::Utf8;
    if (Preferred == TTextEncoding::Utf8) return std::string(Text);
    std::string Out;
    Out.reserve(Text.size());
    char32_t C;
    for (size_t I = 0; I < Text.size();) {
        const int B = NextUtf8(Text, I, C) ? Cp1252Byte(C) : -1;
        if (B < 0) return std::string(Text); // a character 1252 cannot hold: keep every one
        Out += char(B);
    }
    Used = TTextEncoding::Windows1252;
    return Out;
}

static size_t CharacterCount(std::string_view Utf8) {
    size_t N = 0;
    for (char C : Utf8) N += (static_cast<unsigned char>(C) & 0xC0) != 0x80;
    return N;
}

TLoadedText LoadTextFile(const std::string& Path, size_t MaxChars) {
    auto Fail = [&] { throw EFOpenError(Format(SFOpenError, Path)); };
    // Non-blocking, so that a FIFO without a writer cannot hang the program in open(); only
    // a regular file is read (a FIFO, socket, device or folder is refused by its type).
    const TFd Fd(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat St {};
    if (!Fd || ::fstat(Fd.Get(), &St) != 0 || !S_ISREG(St.st_mode)) Fail();
    // Every character takes at most 4 bytes, so more bytes than that cannot fit.
    const size_t MaxBytes = MaxChars * 4 + 4;
    std::string Bytes;
    Bytes.reserve(std::min(size_t(St.st_size), MaxBytes));
    bool Ok = true, Zero = false, TooLarge = false;
    char Buf[65536];
    while (!Zero && !TooLarge) {
        const ssize_t N = ::read(Fd.Get(), Buf, sizeof Buf);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) Ok = false;
        if (N <= 0) break;
        const auto* End = static_cast<const char*>(std::memchr(Buf, '\0', size_t(N)));
        Zero = End != nullptr;
        Bytes.append(Buf, Zero ? size_t(End - Buf) : size_t(N));
        TooLarge = Bytes.size() > MaxBytes;
    }
    if (!Ok) Fail();

    TLoadedText Loaded;
    if (!TooLarge) Loaded.Text = NormalizeLineBreaks(DecodeText(Bytes, Loaded.Encoding));
    if (TooLarge || CharacterCount(Loaded.Text) > MaxChars) throw ETextTooLarge(SMemoTooLarge);
    return Loaded;
}

namespace {

// Follows symbolic links at the end of Path, a dangling one too, to the path to be written.
// Returns false for a loop.
bool ResolveLinks(std::string& Path) {
    for (int Hops = 0; Hops < 40; ++Hops) {
        struct stat St {};
        if (::lstat(Path.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return true;
        char Buf[PATH_MAX];
        const ssize_t N = ::readlink(Path.c_str(), Buf, sizeof Buf);
        if (N <= 0 || size_t(N) >= sizeof Buf) return false;
        std::string Link(Buf, size_t(N));
        if (Link[0] != '/') {
            const size_t Slash = Path.rfind('/');
            if (Slash != std::string::npos) Link = Path.substr(0, Slash + 1) + Link;
        }
        Path = std::move(Link);
    }
    return false;
}

// Writes all of Bytes to Fd and flushes them to the disk.
bool WriteAll(IFileWriter& Writer, int Fd, std::string_view Bytes) {
    for (size_t Done = 0; Done < Bytes.size();) {
        const long N = Writer.Write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N <= 0) return false;
        Done += size_t(N);
    }
    return ::fsync(Fd) == 0;
}

// A new file beside Target under a short random name, so that a name at the length limit
// still leaves room. Created with Mode less the umask.
TFd CreateTemp(const std::string& Target, mode_t Mode, std::string& Temp) {
    const size_t Slash = Target.rfind('/');
    const std::string Dir = Slash == std::string::npos ? "." : Target.substr(0, Slash);
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device Random;
    for (int Try = 0; Try < 100; ++Try) {
        Temp = Dir + "/.kl";
        for (int K = 0; K < 8; ++K) Temp += Letters[Random() % (sizeof Letters - 1)];
        TFd Fd(::open(Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode));
        if (Fd || errno != EEXIST) return Fd;
    }
    return TFd(-1);
}

enum class TReplaced { Done, NotPossible };

// Writes Bytes to a new file and renames it over Target, so that a failed write leaves the old
// file as it was. Old: the existing file's status, or nullptr for a new one. NotPossible when
// the folder refuses the new file or the old owner and group cannot be kept; nothing is left
// behind then. Throws EWriteError when writing fails.
TReplaced Replace(const std::string& Target, const struct stat* Old, std::string_view Bytes,
                  IFileWriter& Writer) {
    std::string Temp;
    TFd Fd = CreateTemp(Target, Old ? 0600 : 0666, Temp);
    if (!Fd) return TReplaced::NotPossible;
    struct stat New {};
    bool Kept = true;
    if (Old) {
        // Owner first: changing it may clear the set-id bits that fchmod then restores.
        if (::fstat(Fd.Get(), &New) != 0 ||
            ((New.st_uid != Old->st_uid || New.st_gid != Old->st_gid) &&
             ::fchown(Fd.Get(), Old->st_uid, Old->st_gid) != 0))
            Kept = false;
        Kept = Kept && ::fchmod(Fd.Get(), Old->st_mode & 07777) == 0;
    }
    if (!Kept) {
        ::unlink(Temp.c_str());
        return TReplaced::NotPossible;
    }
    const bool Written = WriteAll(Writer, Fd.Get(), Bytes) && Fd.Close();
    if (!Written) {
        ::unlink(Temp.c_str());
        throw EWriteError(SWriteError);
    }
    if (::rename(Temp.c_str(), Target.c_str()) != 0) {
        ::unlink(Temp.c_str());
        return TReplaced::NotPossible;
    }
    return TReplaced::Done;
}

} // namespace

void SaveTextFile(const std::string& Path, std::string_view Bytes, IFileWriter* Writer) {
    TPosixWriter Posix;
    if (!Writer) Writer = &Posix;
    auto CannotCreate = [&] { throw EFCreateError(Format(SFCreateError, Path)); };

    std::string Target = Path;
    if (!ResolveLinks(Target)) CannotCreate();

    // An existing file is replaced only when this user may write it; opening it for writing
    // asks exactly that. Only a regular file: a FIFO, socket, device or folder is refused
    // before it is opened, and again by the type of what was opened.
    struct stat Old {};
    TFd Fd;
    if (::lstat(Target.c_str(), &Old) == 0) {
        if (!S_ISREG(Old.st_mode)) CannotCreate();
        Fd = TFd(::open(Target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (!Fd || ::fstat(Fd.Get(), &Old) != 0 || !S_ISREG(Old.st_mode)) CannotCreate();
    } else if (errno != ENOENT) {
        CannotCreate();
    }

    if (Replace(Target, Fd ? &Old : nullptr, Bytes, *Writer) == TReplaced::Done) return;
    if (!Fd) CannotCreate();
    // The folder takes no new file, or the owner would change: write the file in place. Only
    // here can a failed write leave part of the text.
    if (::ftruncate(Fd.Get(), 0) != 0 || !WriteAll(*Writer, Fd.Get(), Bytes) || !Fd.Close())
        throw EWriteError(SWriteError);
}
