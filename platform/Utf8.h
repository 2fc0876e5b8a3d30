#pragma once

#include <string>
#include <string_view>

// Character conversions shared by the edit controls and the script files.

// Appends the UTF-8 form of C.
void AppendUtf8(std::string& Out, char32_t C);
// Reads one UTF-8 character at I and moves I past it; false (I unchanged) for an invalid,
// overlong or surrogate sequence.
bool NextUtf8(std::string_view S, size_t& I, char32_t& C);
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
