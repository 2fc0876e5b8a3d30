/*
 * Turns the text lines of a colour rule into search tables, then scans memo text with them for
 * runs to colour. Keyword lines compile into one pattern string plus a colour table; begin/end
 * lines and line-end lines compile into a single pair table that both kinds share. ScanRule picks
 * the scan for the rule's drawing type, and each scan stores its runs from NextIndex on and
 * returns the next free index, so several rules can fill one list in turn. Run positions count
 * from TextStart and their ends are inclusive. Compiling must come before scanning, and
 * DefKeyColor is baked in at that moment.
 */
#include "ColorRule.h"

#include "KeyDescr.h"

#include <algorithm>
#include <cstring>

namespace {

// Drops control characters as well as blanks at both ends. The unsigned casts matter: bytes of 128
// and up would be negative in a signed char and be trimmed too.
std::string_view Trim(std::string_view S) {
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= 32) S.remove_prefix(1);
    while (!S.empty() && static_cast<unsigned char>(S.back()) <= 32) S.remove_suffix(1);
    return S;
}

// Folds a to z only and maps one byte to one byte, so offsets found in a folded copy hold for the
// original text.
char Upper(char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; }

// Accepts letters and "@" (64). Digits and the underscore do not count, so a whole-word search for
// "if" still matches in "if2" but not in "@if".
bool IsWordChar(char Ch) {
    const auto C = static_cast<unsigned char>(Ch);
    return (C >= 64 && C <= 90) || (C >= 97 && C <= 122);
}

bool IsHex(char C) {
    return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
}

// Copies at most 6 characters of Key, zero-terminated, into a 7-character key field.
void SetKey(char (&Field)[7], std::string_view Key) {
    const size_t N = std::min<size_t>(Key.size(), 6);
    std::memcpy(Field, Key.data(), N);
    std::memset(Field + N, 0, 7 - N);
}

// The view points into the field itself, so it is valid only as long as the table entry is.
std::string_view KeyOf(const char (&Field)[7]) { return {Field, strnlen(Field, 6)}; }

} // namespace

// Values hold red in the lowest byte (RED is 0x0000FF). Names must stay in capitals, because
// ParseColorName folds its input before comparing.
const std::array<TColorName, 16> ColorNames = {{
    {"BLACK", 0x000000},
    {"MAROON", 0x000080},
    {"GREEN", 0x008000},
    {"OLIVE", 0x008080},
    {"NAVY", 0x800000},
    {"PURPLE", 0x800080},
    {"TEAL", 0x808000},
    {"GRAY", 0x808080},
    {"SILVER", 0xC0C0C0},
    {"RED", 0x0000FF},
    {"LIME", 0x00FF00},
    {"YELLOW", 0x00FFFF},
    {"BLUE", 0xFF0000},
    {"FUCHSIA", 0xFF00FF},
    {"AQUA", 0xFFFF00},
    {"WHITE", 0xFFFFFF},
}};

// Tries the names first, then hex digits in red-green-blue order with an optional "#" or "$". Just
// the first 10 characters after trimming are looked at, and text that is neither a name nor hex
// gives white.
TColor ParseColorName(std::string_view Text) {
    char Buf[11];
    const std::string_view T = Trim(Text);
    const size_t N = std::min<size_t>(T.size(), 10);
    for (size_t I = 0; I < N; ++I) Buf[I] = Upper(T[I]);
    std::string_view S(Buf, N);
    for (const auto& C : ColorNames)
        if (S == C.Name) return C.Value;

    char Rest[11];
    size_t M = 0;
    bool HashRemoved = false;
    for (char C : S) {
        if (C == '#' && !HashRemoved) {
            HashRemoved = true;
            continue;
        }
        Rest[M++] = C;
    }
    std::string_view R(Rest, M);
    // Blanks are dropped only together with a "$" that follows them; left in place otherwise, they
    // fail the hex test below.
    const size_t Dollar = R.find_first_not_of(' ');
    if (Dollar != std::string_view::npos && R[Dollar] == '$') R.remove_prefix(Dollar + 1);
    // Eight digits are the most that fit the 32 bits of V.
    if (R.empty() || R.size() > 8 || !std::all_of(R.begin(), R.end(), IsHex)) return 0xFFFFFF;
    uint32_t V = 0;
    for (char C : R) V = V * 16 + uint32_t(C <= '9' ? C - '0' : (C & ~0x20) - 'A' + 10);
    // Swaps the red and blue bytes and drops the top byte: "#FF8000" gives V = 0xFF8000 and
    // returns 0x0080FF.
    return TColor((V & 0x00FF00) | ((V & 0x0000FF) << 16) | ((V & 0xFF0000) >> 16));
}

// The host comes from the owning collection and stays null when that is not a TDrawRules; Fill and
// ScanEvent test for this.
TColorRule::TColorRule(TCollection* Collection) : TCollectionItem(Collection) {
    auto* Rules = dynamic_cast<TDrawRules*>(Collection);
    FHost = Rules ? Rules->Host() : nullptr;
}

TColorRule::~TColorRule() = default;

void TColorRule::Assign(const TPersistent* Source) {
    auto* S = dynamic_cast<const TColorRule*>(Source);
    if (!S) return TCollectionItem::Assign(Source);
    // Case setting and default colour are copied before the lists, since the list setters compile
    // at once and use both.
    KeyDrawingType = S->KeyDrawingType;
    ZOrder = S->ZOrder;
    KeyMaxHeight = S->KeyMaxHeight;
    SetKeyCase(S->FKeyCase);
    Enabled = S->Enabled;
    PartWord = S->PartWord;
    DefKeyColor = S->DefKeyColor;
    KeyBrushColor = S->KeyBrushColor;
    SetKeywords(S->FKeywords);
    // Both of these setters rebuild the same pair table, so after a copy it holds the begin/end
    // pairs.
    SetKeyLineEndLst(S->FKeyLineEndLst);
    SetKeyBegEndLst(S->FKeyBegEndLst);
}

// The setters hold the lines first and compile from the held copy: the same result as
// compiling the given list, without copying any line when it is the rule's own.
void TColorRule::SetKeywords(const TStrings& Value) {
    if (&Value != &FKeywords) FKeywords.Assign(Value);
    CompileKeywords(FKeywords);
}

void TColorRule::SetKeyBegEndLst(const TStrings& Value) {
    if (&Value != &FKeyBegEndLst) FKeyBegEndLst.Assign(Value);
    CompileBegEnd(FKeyBegEndLst);
}

void TColorRule::SetKeyLineEndLst(const TStrings& Value) {
    if (&Value != &FKeyLineEndLst) FKeyLineEndLst.Assign(Value);
    CompileLineEnd(FKeyLineEndLst);
}

// A missing or blank colour means the rule's default; without this test ParseColorName would turn
// it into white.
TColor TColorRule::LineColor(std::string_view ColorText) const {
    return Trim(ColorText).empty() ? DefKeyColor : ParseColorName(ColorText);
}

// Each keyword is appended as its text, "*+", a character holding its 1-based colour index, and
// "*". With case ignored, a first line "if;RED" gives "*IF*+", character 1, "*".
void TColorRule::CompileKeywords(const TStringList& Lines) {
    FKeyPattern.clear();
    FKeyPattern += '*';
    int Used = 0;
    int Index = 1;
    for (int I = 0; I < Lines.Count(); ++I) {
        const std::string_view Line = Lines.Line(I);
        if (Trim(Line).empty()) continue;
        const size_t Semi = Line.find(';');
        const std::string_view Keyword = Line.substr(0, Semi);
        const TColor Color =
            LineColor(Semi == std::string_view::npos ? std::string_view() : Line.substr(Semi + 1));
        // Only the test is trimmed. The keyword keeps its blanks in the pattern, so "if ;RED"
        // matches "if" followed by a space.
        if (Trim(Keyword).empty()) continue;
        // A "*" would end the keyword early in the pattern, and a keyword must fit KeyBuf:
        // such lines cannot be matched as typed, so they add nothing.
        if (Keyword.size() > MaxKeywordLength ||
            Keyword.find_first_of(std::string_view("*\0", 2)) != std::string_view::npos)
            continue;

        // Keywords of equal colour share one table slot. Found is 1-based so that 0 can mean "not
        // there yet".
        int Found = 0;
        for (int C = 0; C < Used; ++C)
            if (FKeyColors[size_t(C)] == Color) {
                Found = C + 1;
                break;
            }
        if (Found) {
            Index = Found;
        } else if (Used < KeyColorCount) {
            FKeyColors[size_t(Used++)] = Color;
            Index = Used;
        }
        const size_t At = FKeyPattern.size();
        FKeyPattern += Keyword;
        if (!FKeyCase)
            for (size_t K = At; K < FKeyPattern.size(); ++K) FKeyPattern[K] = Upper(FKeyPattern[K]);
        FKeyPattern += "*+";
        FKeyPattern += char(Index);
        FKeyPattern += '*';
    }
}

// Zeroing matters beyond tidiness: an empty BeginKey marks the end of the table for ScanRegions.
void TColorRule::ClearKeyPairs() {
    if (!FKeyPairs) FKeyPairs = std::make_unique<TKeyPair[]>(MaxKeyPairs);
    std::memset(FKeyPairs.get(), 0, sizeof(TKeyPair) * MaxKeyPairs);
}

void TColorRule::CompileBegEnd(const TStringList& Lines) {
    ClearKeyPairs();
    for (int I = 0; I < std::min(Lines.Count(), MaxKeyPairs); ++I) {
        const std::string_view Line = Lines.Line(I);
        const size_t Semi = Line.find(';');
        if (Semi == std::string_view::npos || Semi == 0) continue;
        TKeyPair& E = FKeyPairs[size_t(I)];
        SetKey(E.BeginKey, Line.substr(0, Semi));
        const std::string_view Rest = Line.substr(Semi + 1);
        const size_t Semi2 = Rest.find(';');
        SetKey(E.EndKey, Rest.substr(0, Semi2));
        E.Color = LineColor(Semi2 == std::string_view::npos ? std::string_view()
                                                            : Rest.substr(Semi2 + 1));
    }
}

void TColorRule::CompileLineEnd(const TStringList& Lines) {
    ClearKeyPairs();
    for (int I = 0; I < std::min(Lines.Count(), MaxKeyPairs); ++I) {
        const std::string_view Line = Lines.Line(I);
        if (Line.empty()) continue;
        std::string_view Key = Line, ColorText;
        const size_t Semi = Line.find(';');
        // A semicolon at the very start is part of the key, not a separator: "//;GREEN" gives key
        // "//" in green, while ";;GREEN" gives key ";" in green.
        if (Semi != std::string_view::npos && Semi >= 1) {
            Key = Line.substr(0, Semi);
            ColorText = Line.substr(Semi + 1);
        } else if (Line.size() >= 2 && Line[0] == ';' && Line[1] == ';') {
            Key = Line.substr(0, 1);
            ColorText = Line.substr(2);
        }
        TKeyPair& E = FKeyPairs[size_t(I)];
        SetKey(E.BeginKey, Key);
        E.Color = LineColor(ColorText);
    }
}

// Recompiles from the held lines and tells whether the lists used by this drawing type have any.
// The line-end list must come after the begin/end list, because the last one compiled owns the
// shared pair table.
bool TColorRule::PrepareLists() {
    bool HasLines = FKeyBegEndLst.Count() > 0;
    SetKeyBegEndLst(FKeyBegEndLst);
    if (KeyDrawingType == dtKeyShow) {
        SetKeywords(FKeywords);
        HasLines = HasLines || FKeywords.Count() > 0;
    }
    if (KeyDrawingType == dtBeginLineEnd) {
        SetKeyLineEndLst(FKeyLineEndLst);
        HasLines = HasLines || FKeyLineEndLst.Count() > 0;
    }
    return HasLines;
}

TDrawRules::TDrawRules(IColorScanHost* Host) : TCollection(TColorRule::Create), FHost(Host) {}

void TDrawRules::PrepareRules() {
    // PrepareLists stands to the left of "||" below so that it runs for each rule; the other way
    // round, the first rule with lines would keep the later ones from compiling.
    bool Any = false;
    if (NeedPrepare)
        for (int I = 0; I < Count(); ++I) Any = Items(I)->PrepareLists() || Any;
    NeedPrepare = !Any;
}

// ---- The scanner ----

TKeyDescr& TColorRule::Fill(TKeyDescrList& List, int Index, int Start, int End, TColor Color,
                            uint8_t Z, uint8_t IsKeyword) {
    TKeyDescr& D = List.Take(Index);
    D = {Start, End, Color, Z, IsKeyword};
    if (FHost) FHost->Widen(Start, End);
    return D;
}

// The early return keeps the lengths computed by the scans from going negative. FromPos exactly at
// LimitPos passes and is scanned as empty text.
int TColorRule::ScanRule(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                         TKeyDescrList& List) {
    if (FromPos - TextStart > LimitPos) return NextIndex;
    switch (KeyDrawingType) {
    case dtKeyShow: return ScanKeywords(NextIndex, TextStart, FromPos, LimitPos, List);
    case dtEventDraw: return ScanEvent(NextIndex, TextStart, FromPos, LimitPos, List);
    case dtBeginEnd: return ScanRegions(NextIndex, TextStart, FromPos, LimitPos, List, false);
    case dtBeginLineEnd: return ScanRegions(NextIndex, TextStart, FromPos, LimitPos, List, true);
    }
    return NextIndex;
}

int TColorRule::ScanKeywords(int NextIndex, const char* TextStart, const char* FromPos,
                             int LimitPos, TKeyDescrList& List) {
    // A pattern without keywords is the single "*".
    if (Trim(FKeyPattern).size() < 3) return NextIndex;
    const int FromOff = int(FromPos - TextStart);
    const int L = LimitPos - FromOff;
    const char* Hay = FromPos;
    if (!FKeyCase) {
        // Room for the zero too; grown only when the text outgrows it, so steady paints
        // allocate nothing.
        if (L + 1 > FUpperTextLen) {
            FUpperText = std::make_unique<char[]>(size_t(L) + 1);
            FUpperTextLen = L + 1;
        }
        char* U = FUpperText.get();
        for (int I = 0; I < L; ++I) U[I] = Upper(FromPos[I]);
        U[L] = '\0';
        Hay = U;
    }
    const std::string_view H(Hay, size_t(L));
    const std::string_view P(FKeyPattern);

    int Index = NextIndex;
    // Walk is the start of a keyword, Star the "*" behind it, Next the "*" behind its colour
    // index. For "*IF*+", index, "*" they are 1, 3 and 6, and the next keyword starts at 7.
    size_t Walk = 1;
    for (;;) {
        const size_t Star = P.find('*', Walk);
        if (Star == std::string_view::npos) break;
        const std::string_view K = P.substr(Walk, Star - Walk);
        TColor Color = DefKeyColor;
        if (Star + 2 < P.size() && P[Star + 1] == '+') {
            const int Number = static_cast<unsigned char>(P[Star + 2]);
            if (Number >= 1 && Number <= KeyColorCount) Color = FKeyColors[size_t(Number - 1)];
        }
        if (!K.empty() && K.size() <= MaxKeywordLength) {
            std::memcpy(FKeyBuf, K.data(), K.size());
            FKeyBuf[K.size()] = '\0';
            const size_t N = K.size();
            // The search resumes behind each match, counted or not, so matches of one keyword
            // never overlap.
            for (size_t T = H.find(K); T != std::string_view::npos; T = H.find(K, T + N)) {
                // A match at either end of the scanned text has no neighbour there and counts as
                // bounded on that side; the character before FromPos is not looked at.
                const bool Counts = PartWord || (!(T > 0 && IsWordChar(H[T - 1])) &&
                                                 !(T + N < H.size() && IsWordChar(H[T + N])));
                if (Counts)
                    Fill(List, Index++, FromOff + int(T), FromOff + int(T + N) - 1, Color, ZOrder,
                         1);
            }
        }
        const size_t Next = P.find('*', Star + 1);
        if (Next == std::string_view::npos) break;
        Walk = Next + 1;
    }
    return Index;
}

int TColorRule::ScanEvent(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                          TKeyDescrList& List) {
    TKeyDescr* A = FHost ? FHost->DrawBuffer() : nullptr;
    if (!A) return NextIndex;
    const int Max = FHost->DrawBufferLimit();
    // Clearing removes the records of an earlier call, and a ZOrder the handler leaves at zero
    // then falls back to the rule's own.
    std::memset(static_cast<void*>(A), 0, sizeof(TKeyDescr) * size_t(Max));
    int ItemsCount = 0;
    FHost->RaiseDraw(this, FromPos, A, Max - 1, ItemsCount);

    // Offsets are relative to FromPos; whatever a handler returns, a range is kept only within
    // the text it was handed (FromPos up to LimitPos), cut to it where it reaches beyond.
    const int64_t Off = FromPos - TextStart;
    int Index = NextIndex;
    for (int I = 0; I < std::min(ItemsCount, Max); ++I) {
        // The 64-bit sums cannot overflow on extreme handler values. With FromPos at 100 and
        // LimitPos 150, a returned range 40 to 80 becomes 140 to 149.
        const int64_t Start = std::max<int64_t>(int64_t(A[I].StartPos) + Off, Off);
        const int64_t End = std::min<int64_t>(int64_t(A[I].EndPos) + Off, int64_t(LimitPos) - 1);
        if (Start > End) continue;
        Fill(List, Index++, int(Start), int(End), A[I].Color, A[I].ZOrder ? A[I].ZOrder : ZOrder,
             0);
    }
    return Index;
}

// Each round searches all pairs from Pos, takes the one that begins earliest, stores its run and
// moves Pos on. The comparison is case-sensitive whatever FKeyCase says.
int TColorRule::ScanRegions(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                            TKeyDescrList& List, bool ToLineEnd) {
    if (!FKeyPairs) return NextIndex;
    const std::string_view T(TextStart, size_t(LimitPos));
    int Index = NextIndex;
    size_t Pos = size_t(FromPos - TextStart);
    for (;;) {
        int Best = -1;
        for (int K = 0; K < MaxKeyPairs && FKeyPairs[size_t(K)].BeginKey[0]; ++K) {
            TKeyPair& E = FKeyPairs[size_t(K)];
            const size_t F = T.find(KeyOf(E.BeginKey), Pos);
            // FoundAt is scratch space inside the table, rewritten each round. On a tie the strict
            // comparison below keeps the earlier entry.
            E.FoundAt = F == std::string_view::npos ? -1 : int(F);
            if (E.FoundAt >= 0 && (Best < 0 || E.FoundAt < FKeyPairs[size_t(Best)].FoundAt))
                Best = K;
        }
        if (Best < 0) break;
        const TKeyPair& E = FKeyPairs[size_t(Best)];
        if (!ToLineEnd) {
            const std::string_view EndKey = KeyOf(E.EndKey);
            if (EndKey.empty()) break;
            // Starting one past the begin key's first character lets a pair use the same key
            // twice: a quote at 10 closes at the quote at 13, giving the run 10 to 13.
            const size_t Close = T.find(EndKey, size_t(E.FoundAt) + 1);
            // An unclosed region gets no run and ends the scan for the other pairs as well.
            if (Close == std::string_view::npos) break;
            Fill(List, Index++, E.FoundAt, int(Close + EndKey.size()) - 1, E.Color, ZOrder, 0);
            Pos = Close + 1;
        } else {
            size_t Q = T.find("\r\n", size_t(E.FoundAt));
            if (Q == std::string_view::npos) Q = size_t(LimitPos);
            // A region ends before its line break, whatever end key a stale entry holds.
            Fill(List, Index++, E.FoundAt, int(Q) - 1, E.Color, ZOrder, 0);
            // Without a line break Q is LimitPos, so Pos passes the limit and the loop ends below.
            Pos = Q + 1;
        }
        if (Pos > size_t(LimitPos)) break;
    }
    return Index;
}
