#include "TextFile.h"

#include "Exceptions.h"
#include "PlatformTexts.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Windows-1252 0x80..0x9F; 0 marks the unassigned bytes, which map to U+0080 + n.
const char16_t Cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += char(C);
    } else if (C < 0x800) {
        Out += char(0xC0 | (C >> 6));
        Out += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += char(0xE0 | (C >> 12));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    } else {
        Out += char(0xF0 | (C >> 18));
        Out += char(0x80 | ((C >> 12) & 0x3F));
        Out += char(0x80 | ((C >> 6) & 0x3F));
        Out += char(0x80 | (C & 0x3F));
    }
}

// Reads one UTF-8 character at I; returns false for an invalid or overlong sequence.
bool NextUtf8(std::string_view S, size_t& I, char32_t& C) {
    const auto B = static_cast<unsigned char>(S[I]);
    int N;
    if (B < 0x80) {
        C = B;
        ++I;
        return true;
    } else if (B >= 0xC2 && B <= 0xDF) {
        N = 1, C = B & 0x1F;
    } else if (B >= 0xE0 && B <= 0xEF) {
        N = 2, C = B & 0x0F;
    } else if (B >= 0xF0 && B <= 0xF4) {
        N = 3, C = B & 0x07;
    } else {
        return false;
    }
    if (I + size_t(N) >= S.size()) return false;
    for (int K = 1; K <= N; ++K) {
        const auto X = static_cast<unsigned char>(S[I + size_t(K)]);
        if ((X & 0xC0) != 0x80) return false;
        C = (C << 6) | (X & 0x3F);
    }
    if ((N == 2 && C < 0x800) || (N == 3 && (C < 0x10000 || C > 0x10FFFF)) ||
        (C >= 0xD800 && C <= 0xDFFF))
        return false;
    I += size_t(N) + 1;
    return true;
}

bool IsValidUtf8(std::string_view S) {
    char32_t C;
    for (size_t I = 0; I < S.size();)
        if (!NextUtf8(S, I, C)) return false;
    return true;
}

int Cp1252Byte(char32_t C) {
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return int(C);
    for (int K = 0; K < 32; ++K)
        if (Cp1252High[K] ? Cp1252High[K] == C : C == char32_t(0x80 + K)) return 0x80 + K;
    return -1;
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
    for (char Ch : Bytes) {
        const auto B = static_cast<unsigned char>(Ch);
        if (B >= 0x80 && B < 0xA0)
            AppendUtf8(Out, Cp1252High[B - 0x80] ? Cp1252High[B - 0x80] : char32_t(B));
        else
            AppendUtf8(Out, B);
    }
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
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) Fail();
    struct stat St {};
    bool Ok = ::fstat(Fd, &St) == 0 && !S_ISDIR(St.st_mode);
    // Every character takes at most 4 bytes, so more bytes than that cannot fit.
    const size_t MaxBytes = MaxChars * 4 + 4;
    std::string Bytes;
    if (Ok && S_ISREG(St.st_mode)) Bytes.reserve(std::min(size_t(St.st_size), MaxBytes));
    bool Zero = false, TooLarge = false;
    char Buf[65536];
    while (Ok && !Zero && !TooLarge) {
        const ssize_t N = ::read(Fd, Buf, sizeof Buf);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) Ok = false;
        if (N <= 0) break;
        const auto* End = static_cast<const char*>(std::memchr(Buf, '\0', size_t(N)));
        Zero = End != nullptr;
        Bytes.append(Buf, Zero ? size_t(End - Buf) : size_t(N));
        TooLarge = Bytes.size() > MaxBytes;
    }
    ::close(Fd);
    if (!Ok) Fail();

    TLoadedText Loaded;
    if (!TooLarge) Loaded.Text = NormalizeLineBreaks(DecodeText(Bytes, Loaded.Encoding));
    if (TooLarge || CharacterCount(Loaded.Text) > MaxChars) throw ETextTooLarge(SMemoTooLarge);
    return Loaded;
}

void SaveTextFile(const std::string& Path, std::string_view Bytes, IFileWriter* Writer) {
    TPosixWriter Posix;
    if (!Writer) Writer = &Posix;
    auto CannotCreate = [&] { throw EFCreateError(Format(SFCreateError, Path)); };

    // Write through a symbolic link to the file it names.
    std::string Target = Path;
    if (char* Real = ::realpath(Path.c_str(), nullptr)) {
        Target = Real;
        std::free(Real);
    }
    struct stat Old {};
    const bool Exists = ::stat(Target.c_str(), &Old) == 0;
    if (Exists && S_ISDIR(Old.st_mode)) CannotCreate();
    mode_t Mode;
    if (Exists) {
        Mode = Old.st_mode & 07777;
    } else {
        const mode_t Mask = ::umask(0);
        ::umask(Mask);
        Mode = 0666 & ~Mask;
    }

    std::string Temp = Target + ".XXXXXX";
    const int Fd = ::mkstemp(Temp.data());
    if (Fd < 0) CannotCreate();
    bool Written = ::fchmod(Fd, Mode) == 0 || !Exists;
    // Owner and group as before where the system lets us (it does for the owner's own group).
    if (Exists && Written) (void)!::fchown(Fd, Old.st_uid, Old.st_gid);
    for (size_t Done = 0; Written && Done < Bytes.size();) {
        const long N = Writer->Write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N <= 0)
            Written = false;
        else
            Done += size_t(N);
    }
    Written = Written && ::fsync(Fd) == 0;
    Written = (::close(Fd) == 0) && Written;
    if (!Written || ::rename(Temp.c_str(), Target.c_str()) != 0) {
        ::unlink(Temp.c_str());
        throw EWriteError(SWriteError);
    }
}
