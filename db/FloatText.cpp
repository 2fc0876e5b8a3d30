/*
 * Turns a double into text by letting std::to_chars choose the digits and exponent, then placing
 * the decimal point by hand; very large, very small and non-finite values keep the form to_chars
 * gave them.
 */
#include "FloatText.h"

#include <charconv>
#include <cmath>

std::string FloatText(double V) {
    char Buf[64];
    if (!std::isfinite(V)) return std::string(Buf, std::to_chars(Buf, Buf + sizeof Buf, V).ptr);
    // Shortest round-trip digits as "-d.ddde+XX"; positional form reuses the same digits, so it
    // reads back exactly as well.
    const char* End = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::scientific).ptr;
    const std::string_view Sci(Buf, size_t(End - Buf));
    const size_t E = Sci.find('e');
    const int Exp = std::stoi(std::string(Sci.substr(E + 1)));
    if (Exp < -4 || Exp >= 15) return std::string(Sci);

    std::string Digits;
    for (char C : Sci.substr(0, E))
        if (C >= '0' && C <= '9') Digits += C;
    std::string Out = std::signbit(V) ? "-" : "";
    if (Exp < 0) {
        Out += "0.";
        Out.append(size_t(-Exp - 1), '0');
        Out += Digits;
    } else if (size_t(Exp) + 1 >= Digits.size()) {
        // 500000 arrives as 5e+05: one digit, so 5 + 1 - 1 = 5 zeros follow it.
        Out += Digits;
        Out.append(size_t(Exp) + 1 - Digits.size(), '0');
    } else {
        // 1234.5 arrives as 1.2345e+03, so the first 3 + 1 digits go before the point.
        Out.append(Digits, 0, size_t(Exp) + 1);
        Out += '.';
        Out.append(Digits, size_t(Exp) + 1);
    }
    return Out;
}
