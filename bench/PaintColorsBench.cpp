// PaintColors with the SQL editor's four rules on the headless edit control: a full pass and a
// caret-line pass over generated SQL scripts, a 40-line viewport in the middle. Reports
// microseconds per pass and heap allocations per pass (a replaced global allocator counts
// them), next to the cost of copying the text once.
#include "ColorMemo.h"
#include "ModelMemo.h"
#include "SqlRules.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// Counts calls, not bytes, for the whole process. Atomic because operator new may be called from
// any thread.
static std::atomic<long> Allocations{0};

// A request for 0 bytes asks malloc for 1, since malloc(0) may return null and that would be taken
// for exhausted memory.
void* operator new(std::size_t N) {
    ++Allocations;
    if (void* P = std::malloc(N ? N : 1)) return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t N) { return operator new(N); }
// All four forms of delete are replaced along with new, so that memory from malloc goes back
// through free.
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }

namespace {

struct TForm : TComponent {
    bool IsWindowed() const override { return true; }
};

// Draws nothing: the benchmark measures the pass, not a recorder.
struct TNullCanvas : TCanvas {
    // Every byte is 7 pixels wide, the cell width TSetup also gives to the edit control, so "from"
    // measures 28.
    void TextOut(int, int, std::string_view) override {}
    int TextWidth(std::string_view T) override { return int(T.size()) * 7; }
    TTextMetric GetTextMetrics() override { return {13, 10, 7}; }
};

std::string Script(size_t Bytes) {
    static const char* const Lines[] = {
        "select a.id, a.name, b.total from accounts a inner join orders b on a.id = b.account",
        "where b.total between 10 and 500 and a.name like \"M%\" or a.flag is null",
        "update accounts set name = \"x\" where id in (1, 2, 3) and not deleted",
        "insert into log (id, text) values (@id, 'inserted');",
        "-- a comment line with ordinary words in it",
        "group by a.name having count(*) > 1 order by a.name union select 1",
    };
    std::string S;
    // The loop passes Bytes by less than one line with its line break, under 128 characters, so
    // the string does not grow again.
    S.reserve(Bytes + 128);
    for (size_t I = 0; S.size() < Bytes; ++I) {
        S += Lines[I % 6];
        S += "\r\n";
    }
    // Cuts to the exact size, so the text may end within a line or an open quote.
    S.resize(Bytes);
    return S;
}

struct TSetup {
    TForm Form;
    // 560 by 526 pixels: 80 columns, and 40 whole lines with 6 pixels left over.
    TModelMemo Edit{80 * 7, 40 * 13 + 6, 7, 13};
    TNullCanvas Canvas;
    TColorMemo Memo{&Form, Edit};

    explicit TSetup(size_t Bytes) {
        Edit.SetCanvas(&Canvas);
        SetSqlColorRules(Memo);
        Edit.SetText(Script(Bytes));
        const int Middle = Edit.LineCount() / 2;
        Edit.SetTopLine(Middle);
        Edit.SetSel(Edit.LineIndex(Middle + 20) + 5, 0);
    }
};

void Pass(benchmark::State& State, bool CurrentLineOnly) {
    TSetup S(size_t(State.range(0)));
    for (int I = 0; I < 4; ++I) S.Memo.PaintColors(&S.Memo, CurrentLineOnly); // steady state
    // Read after the four warm-up passes, so what they allocate once and keep is not charged to
    // the measured ones.
    const long Before = Allocations.load();
    for (auto _ : State) S.Memo.PaintColors(&S.Memo, CurrentLineOnly);
    // Divided as doubles, so rare allocations still show: 30 in 1000 passes give 0.03.
    State.counters["allocs/pass"] =
        benchmark::Counter(double(Allocations.load() - Before) / double(State.iterations()));
    State.counters["runs"] = S.Memo.RunCount();
}

void BM_FullPass(benchmark::State& State) { Pass(State, false); }
void BM_CurrentLinePass(benchmark::State& State) { Pass(State, true); }

// The baseline for growth: copying the text once.
void BM_CopyText(benchmark::State& State) {
    const std::string Text = Script(size_t(State.range(0)));
    // Allocated and filled before the loop, which leaves the copy alone to be timed.
    std::string Copy(Text.size() + 1, '\0');
    for (auto _ : State) {
        std::memcpy(Copy.data(), Text.data(), Text.size());
        // Keeps the compiler from dropping a copy that nothing reads.
        benchmark::DoNotOptimize(Copy.data());
    }
}

} // namespace

// The three benchmarks share the same sizes, so a pass can be compared with the copy of an equally
// long text.
BENCHMARK(BM_FullPass)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurrentLinePass)
    ->Arg(10 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyText)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
