/*
 * Converts between code points, UTF-8 and Windows-1252. The Windows-1252 pair shares one table for
 * 0x80 to 0x9F; outside that range a byte and its character have the same number.
 */
#include "Utf8.h"

namespace {

// Windows-1252 0x80..0x9F; 0 marks the unassigned bytes, which map to U+0080 + n.
const char16_t Cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

// The thresholds pick the shortest form: U+20AC falls in the third range and becomes E2 82 AC.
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

bool NextUtf8(std::string_view S, size_t& I, char32_t& C) {
    const auto B = static_cast<unsigned char>(S[I]);
    int N;
    char32_t V;
    if (B < 0x80) {
        C = B;
        ++I;
        return true;
    } else if (B >= 0xC2 && B <= 0xDF) {
        N = 1, V = B & 0x1F;
    } else if (B >= 0xE0 && B <= 0xEF) {
        N = 2, V = B & 0x0F;
    } else if (B >= 0xF0 && B <= 0xF4) {
        N = 3, V = B & 0x07;
    } else {
        return false;
    }
    if (I + size_t(N) >= S.size()) return false;
    for (int K = 1; K <= N; ++K) {
        const auto X = static_cast<unsigned char>(S[I + size_t(K)]);
        if ((X & 0xC0) != 0x80) return false;
        V = (V << 6) | (X & 0x3F);
    }
    // E0 80 80 would decode to 0, a longer spelling of a one-byte character. Two-byte forms need
    // no such test because the leads C0 and C1 were refused above.
    if ((N == 2 && V < 0x800) || (N == 3 && (V < 0x10000 || V > 0x10FFFF)) ||
        (V >= 0xD800 && V <= 0xDFFF))
        return false;
    C = V;
    I += size_t(N) + 1;
    return true;
}

int Cp1252Byte(char32_t C) {
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return int(C);
    // U+20AC matches entry 0 and gives 0x80; U+0081 meets a zero entry and gives 0x81; U+0080
    // matches nothing and gives -1.
    for (int K = 0; K < 32; ++K)
        if (Cp1252High[K] ? Cp1252High[K] == C : C == char32_t(0x80 + K)) return 0x80 + K;
    return -1;
}

char32_t Cp1252Char(unsigned char B) {
    if (B >= 0x80 && B < 0xA0 && Cp1252High[B - 0x80]) return Cp1252High[B - 0x80];
    return B;
}
