#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Bytes kept with a gap at the latest edit, so that typing deep in a large text moves only the
// bytes between two edits, not everything after the caret.
class TGapBytes {
public:
    size_t size() const { return FBytes.size() - (FGapEnd - FGapStart); }
    char operator[](size_t I) const { return I < FGapStart ? FBytes[I] : FBytes[I + Gap()]; }

    // The whole text, the gap left at its end.
    void Assign(std::string_view Text) {
        FBytes.assign(Text.begin(), Text.end());
        FGapStart = FGapEnd = FBytes.size();
    }

    // Replaces Count bytes from At (both within the text) by New.
    void Replace(size_t At, size_t Count, std::string_view New) {
        MoveGap(At);
        FGapEnd += Count;
        if (Gap() < New.size()) Grow(New.size());
        std::memcpy(FBytes.data() + FGapStart, New.data(), New.size());
        FGapStart += New.size();
    }

    // Copies Count bytes from At (both within the text) to Out.
    void Copy(char* Out, size_t Count, size_t At) const {
        const size_t Before = At < FGapStart ? std::min(Count, FGapStart - At) : 0;
        std::memcpy(Out, FBytes.data() + At, Before);
        std::memcpy(Out + Before, FBytes.data() + At + Before + Gap(), Count - Before);
    }

    std::string Substr(size_t At, size_t Count) const {
        std::string S(Count, '\0');
        Copy(S.data(), Count, At);
        return S;
    }

private:
    size_t Gap() const { return FGapEnd - FGapStart; }

    void MoveGap(size_t At) {
        char* B = FBytes.data();
        if (At < FGapStart) {
            const size_t N = FGapStart - At;
            std::memmove(B + FGapEnd - N, B + At, N);
            FGapStart -= N;
            FGapEnd -= N;
        } else if (At > FGapStart) {
            const size_t N = At - FGapStart;
            std::memmove(B + FGapStart, B + FGapEnd, N);
            FGapStart += N;
            FGapEnd += N;
        }
    }

    // Room for at least Need more bytes in the gap, and some to spare for the next edits.
    void Grow(size_t Need) {
        const size_t Tail = FBytes.size() - FGapEnd;
        const size_t NewGap = Need + std::max<size_t>(4096, size() / 64);
        FBytes.resize(FGapStart + NewGap + Tail);
        std::memmove(FBytes.data() + FGapStart + NewGap, FBytes.data() + FGapEnd, Tail);
        FGapEnd = FGapStart + NewGap;
    }

    std::vector<char> FBytes;
    size_t FGapStart = 0, FGapEnd = 0; // the gap: [FGapStart, FGapEnd)
};
