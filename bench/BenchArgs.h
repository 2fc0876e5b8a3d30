#pragma once
// What the window benchmarks share: their flags and the median they report.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// The value of --Name=N among the arguments (at least 1), or Default.
inline int IntFlag(int Argc, char** Argv, const char* Name, int Default) {
    const size_t N = std::strlen(Name);
    for (int I = 1; I < Argc; ++I)
        if (std::strncmp(Argv[I], "--", 2) == 0 && std::strncmp(Argv[I] + 2, Name, N) == 0 &&
            Argv[I][2 + N] == '=')
            return std::max(1, std::atoi(Argv[I] + 3 + N));
    return Default;
}

// The list of --Name=A,B,... , or Default.
inline std::vector<int> ListFlag(int Argc, char** Argv, const char* Name,
                                 std::vector<int> Default) {
    const size_t N = std::strlen(Name);
    for (int I = 1; I < Argc; ++I) {
        if (std::strncmp(Argv[I], "--", 2) != 0 || std::strncmp(Argv[I] + 2, Name, N) != 0 ||
            Argv[I][2 + N] != '=')
            continue;
        std::vector<int> List;
        for (const char* P = Argv[I] + 3 + N; *P;) {
            List.push_back(std::atoi(P));
            while (*P && *P != ',') ++P;
            if (*P) ++P;
        }
        return List;
    }
    return Default;
}

inline double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    const size_t N = V.size();
    return N == 0 ? 0 : N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}
