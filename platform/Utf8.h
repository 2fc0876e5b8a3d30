#pragma once

#include <string>
#include <string_view>

// Character conversions shared by the edit controls and the script files.

// Appends the UTF-8 form of C.
void AppendUtf8(std::string& Out, char32_t C);
// Reads one UTF-8 character at I and moves I past it; false (I unchanged) for an invalid,
// overlong or surrogate sequence.
bool NextUtf8(std::string_view S, size_t& I, char32_t& C);
// UTF-8 to UTF-16 units appended to Out (a vector of 16-bit units), a broken sequence as
// U+FFFD. No terminator.
template <class TUnits> void AppendUtf16(TUnits& Out, std::string_view S) {
    using TUnit = typename TUnits::value_type;
    for (size_t I = 0; I < S.size();) {
        char32_t C;
        if (!NextUtf8(S, I, C)) {
            C = 0xFFFD;
            ++I;
        }
        if (C >= 0x10000) {
            C -= 0x10000;
            Out.push_back(TUnit(0xD800 + (C >> 10)));
            Out.push_back(TUnit(0xDC00 + (C & 0x3FF)));
        } else {
            Out.push_back(TUnit(C));
        }
    }
}
// N UTF-16 units at W as UTF-8 appended to Out, a lone surrogate as U+FFFD.
template <class TUnit> void AppendUtf8FromUtf16(std::string& Out, const TUnit* W, size_t N) {
    for (size_t I = 0; I < N; ++I) {
        char32_t C = W[I];
        if (C < 0x80) { // most text: no call per character
            Out += char(C);
            continue;
        }
        if (C >= 0xD800 && C < 0xDC00 && I + 1 < N && W[I + 1] >= 0xDC00 && W[I + 1] < 0xE000)
            C = 0x10000 + ((C - 0xD800) << 10) + (char32_t(W[++I]) - 0xDC00);
        else if (C >= 0xD800 && C < 0xE000)
            C = 0xFFFD;
        AppendUtf8(Out, C);
    }
}
// The Windows-1252 byte of C, or -1 when it has none. The five unassigned bytes stand for the
// C1 controls of the same number, so every byte has a character.
int Cp1252Byte(char32_t C);
// The character of a Windows-1252 byte.
char32_t Cp1252Char(unsigned char B);
// The one-byte image of C that the colour pass scans: its Windows-1252 byte, "?" without one.
inline char SnapshotByte(char32_t C) {
    if (C < 0x80) return char(C);
    const int B = Cp1252Byte(C);
    return B < 0 ? '?' : char(B);
}
