#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Bytes kept with a gap at the latest edit, so that typing deep in a large text moves only the
// bytes between two edits, not everything after the caret. The gap always has room to spare,
// so that the edit after a load or a rebuild does not copy the whole text into a larger buffer.
class TGapBytes {
public:
    size_t size() const { return FBytes.size() - (FGapEnd - FGapStart); }
    char operator[](size_t I) const { return I < FGapStart ? FBytes[I] : FBytes[I + Gap()]; }

    // The whole text, the gap left at its end.
    void Assign(std::string_view Text) {
        Clear(Text.size());
        if (!Text.empty()) std::memcpy(Extend(Text.size()), Text.data(), Text.size());
    }

    // An empty text whose gap holds Expected bytes and room to spare: Extend fills it.
    void Clear(size_t Expected) {
        FBytes.clear();
        FBytes.resize(Expected + Spare(Expected));
        FGapStart = 0;
        FGapEnd = FBytes.size();
    }

    // Count more bytes at the gap, to be written by the caller.
    char* Extend(size_t Count) {
        if (Gap() < Count) Grow(Count);
        char* P = FBytes.data() + FGapStart;
        FGapStart += Count;
        return P;
    }

    // Replaces Count bytes from At (both within the text) by New.
    void Replace(size_t At, size_t Count, std::string_view New) {
        MoveGap(At);
        FGapEnd += Count;
        if (!New.empty()) std::memcpy(Extend(New.size()), New.data(), New.size());
    }

    // Moves the gap to At (within the text), where the next edit is expected.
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

    // Copies Count bytes from At (both within the text) to Out.
    void Copy(char* Out, size_t Count, size_t At) const {
        if (Count == 0) return;
        const auto [Before, After] = Pieces(At, Count);
        std::memcpy(Out, Before.data(), Before.size());
        std::memcpy(Out + Before.size(), After.data(), After.size());
    }

    std::string Substr(size_t At, size_t Count) const {
        std::string S(Count, '\0');
        Copy(S.data(), Count, At);
        return S;
    }

    // Count bytes from At (both within the text) in place: the part before the gap and the
    // part after it, either of them empty.
    std::array<std::string_view, 2> Pieces(size_t At, size_t Count) const {
        const size_t Before = At < FGapStart ? std::min(Count, FGapStart - At) : 0;
        const char* B = FBytes.data();
        return {std::string_view(B + At, Before),
                std::string_view(B + At + Before + Gap(), Count - Before)};
    }

private:
    size_t Gap() const { return FGapEnd - FGapStart; }
    static size_t Spare(size_t Size) { return std::max<size_t>(4096, Size / 64); }

    // Room for at least Need more bytes in the gap, and some to spare for the next edits.
    void Grow(size_t Need) {
        const size_t Tail = FBytes.size() - FGapEnd;
        const size_t NewGap = Need + Spare(size() + Need);
        FBytes.resize(FGapStart + NewGap + Tail);
        std::memmove(FBytes.data() + FGapStart + NewGap, FBytes.data() + FGapEnd, Tail);
        FGapEnd = FGapStart + NewGap;
    }

    std::vector<char> FBytes;
    size_t FGapStart = 0, FGapEnd = 0; // the gap: [FGapStart, FGapEnd)
};
