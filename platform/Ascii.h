#pragma once

#include <string>
#include <string_view>

// Keys, keywords and driver names compare in ASCII case, whatever the locale.
inline std::string AsciiUpper(std::string_view S) {
    std::string U(S);
    for (char& C : U)
        if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
    return U;
}
