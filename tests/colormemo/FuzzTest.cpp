// Random rule lists, colour words, texts, selections and OnDraw results through compilation,
// scanning, merging and drawing. Run under AddressSanitizer (scripts/test.sh does), it shows
// that no input reads or writes outside the rule tables, the buffers or the snapshot.
#include "MemoFixture.h"

#include <random>

namespace {

// An explicit seed makes a case repeatable: the seed printed by a failed assertion replays the
// same draws, as long as no draw is added, removed or reordered.
class TRandom {
public:
    explicit TRandom(uint32_t Seed) : Gen(Seed) {}
    int Int(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(Gen); }
    bool Chance(int Percent) { return Int(0, 99) < Percent; }
    std::string Text(int MaxLength, std::string_view Alphabet) {
        std::string S(size_t(Int(0, MaxLength)), ' ');
        for (auto& C : S) C = Alphabet[size_t(Int(0, int(Alphabet.size()) - 1))];
        return S;
    }
    int32_t Wild() {
        // Int(0, 9) below must match these ten entries. The extremes overflow sums and differences
        // of positions unless they are clamped first; the smallest int is written as a subtraction
        // because 2147483648 does not fit an int.
        static const int32_t Edges[] = {
            0, 1, -1, 5, 100, -100000, 2147483647, -2147483647 - 1, 2147483600, NoRangePos - 1};
        return Chance(50) ? Edges[Int(0, 9)] : Int(-50, 300);
    }

private:
    std::mt19937 Gen;
};

// Characters are picked singly, so \r and \n also turn up alone or reversed, quotes and markers
// can stay unpaired, and 0xE4 is negative where char is signed.
constexpr std::string_view TextChars = "ab SELECTfromIN@\"'()*;-\r\n\t\x1e\x1f\x01\xe4\xff";
constexpr std::string_view RuleChars = "ab;*\"()-+#$F0 \t\x01\xe4rednavy";

void FillRule(TRandom& R, TColorRule& Rule) {
    Rule.KeyDrawingType = TKeyDrawingType(R.Int(0, 3));
    // Low levels collide often, which exercises ties; the full byte range also reaches 252 to 255,
    // the levels of hot spots, selections and tabs.
    Rule.ZOrder = uint8_t(R.Chance(70) ? R.Int(0, 3) : R.Int(0, 255));
    Rule.KeyMaxHeight = R.Int(-3, 6);
    Rule.SetKeyCase(R.Chance(50));
    Rule.PartWord = R.Chance(30);
    Rule.Enabled = R.Chance(90);
    for (auto* L : {&Rule.KeywordsLines(), &Rule.KeyBegEndLines(), &Rule.KeyLineEndLines()}) {
        const int N = R.Chance(10) ? R.Int(40, 60) : R.Int(0, 6);
        for (int I = 0; I < N; ++I) L->Add(R.Text(R.Chance(10) ? 50 : 12, RuleChars));
    }
    if (R.Chance(20)) Rule.KeywordsLines().Add(std::string(R.Int(0, 60), 'k'));
    for (int C = 0; C < (R.Chance(10) ? 50 : 0); ++C) // many colours
        Rule.KeywordsLines().Add("w" + std::to_string(C) + ";$" + std::to_string(C));
}

TEST(Fuzz, RandomRulesTextsAndHandlersStayInBounds) {
    for (uint32_t Seed = 1; Seed <= 2000; ++Seed) {
        TRandom R(Seed);
        TMemoFixture F(R.Int(1, 30), R.Int(1, 8));
        const int Rules = R.Int(0, 4);
        for (int I = 0; I < Rules; ++I) FillRule(R, *F.Memo.ColorRules().AddRule());
        F.Memo.HotSpot().Active = R.Chance(40);
        F.Memo.HotSpot().BeginChar = R.Chance(80) ? '\x1e' : char(R.Int(0, 255));
        F.Memo.HotSpot().EndChar = R.Chance(80) ? '\x1f' : char(R.Int(0, 255));
        F.Memo.SetWantTabs(R.Chance(50));
        F.Memo.RedrawAlways = R.Chance(30);
        F.Memo.SetColorLimMax(R.Chance(70) ? R.Int(1, 8) : R.Int(-2, 0));
        // Indices run from 0 to High, so a count of High + 1 means a full buffer; one call in ten
        // may report a negative or huge count. Every slot is filled whatever the count.
        F.Memo.OnDraw = [&R](TObject*, const char*, TKeyDescr* A, int High, int& Count) {
            Count = R.Chance(10) ? R.Wild() : R.Int(0, High + 1);
            for (int I = 0; I <= High; ++I)
                A[I] = {R.Wild(), R.Wild(), R.Int(0, 0xFFFFFF), uint8_t(R.Int(0, 255)), 0};
        };
        if (R.Chance(50))
            F.Memo.OnDrawKey = [](TCanvas& C, std::string_view Key, TRect, TColor) {
                C.TextOut(0, 0, Key);
            };
        for (int Pass = 0; Pass < 4; ++Pass) {
            F.Edit.SetText(R.Text(R.Chance(10) ? 3000 : 120, TextChars));
            const int N = F.Edit.TextLength();
            // Start and length are drawn independently, so their sum can pass the end: with N =
            // 10, start 8 and length 7 give 15.
            F.Edit.SetSel(R.Int(0, N), R.Int(0, N));
            F.Edit.SetTopLine(R.Int(0, F.Edit.LineCount()));
            F.Memo.PaintColors(&F.Memo, R.Chance(30));
            // Every run lies inside the text and the runs are ordered.
            int Last = -1;
            for (int I = 0; I < F.Memo.RunCount(); ++I) {
                const TKeyDescr& D = F.Memo.KeyList()[I];
                ASSERT_LE(0, D.StartPos) << Seed;
                ASSERT_LE(D.StartPos, D.EndPos) << Seed;
                ASSERT_LE(D.EndPos, N) << Seed;
                // EndPos is a run's last character, so the strict comparison forbids sharing even
                // one; the initial -1 lets the first run start at 0.
                ASSERT_LT(Last, D.StartPos) << Seed;
                Last = D.EndPos;
            }
            ASSERT_EQ(F.Edit.CaretHideCount(), 0) << Seed;
        }
    }
}

TEST(Fuzz, ColourWordsNeverFail) {
    TRandom R(7);
    for (int I = 0; I < 20000; ++I) {
        // Strings that name no colour must also give a value within 24 bits.
        const TColor C = ParseColorName(R.Text(14, "#$ 0123456789abcdefABCDEFxredREDgG-\t"));
        ASSERT_GE(C, 0);
        ASSERT_LE(C, 0xFFFFFF);
    }
}

} // namespace
