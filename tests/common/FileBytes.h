/*
 * Writes and reads files in binary mode, so line endings and zero bytes survive a round trip
 * unchanged.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Whole files as bytes, for tests.
inline void PutBytes(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
}

inline std::string GetBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}
