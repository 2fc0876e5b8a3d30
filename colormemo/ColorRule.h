#pragma once

#include "Classes.h"
#include "Color.h"
#include "KeyDescr.h"
#include "Strings.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

// What a rule's scan needs of the memo it colours, during one colour pass. Positions are
// snapshot positions. GUI thread only.
class IColorScanHost {
public:
    // A run was found at [Start, End]: the pass's range of coloured positions covers it.
    virtual void Widen(int Start, int End) = 0;
    // The OnDraw buffer of DrawBufferLimit() records, or nullptr when there is none.
    virtual TKeyDescr* DrawBuffer() = 0;
    virtual int DrawBufferLimit() const = 0;
    // Raises OnDraw for Sender over the text from FromPos, the ranges into A[0 .. High];
    // ItemsCount untouched when no handler is assigned.
    virtual void RaiseDraw(TObject* Sender, const char* FromPos, TKeyDescr* A, int High,
                           int& ItemsCount) = 0;

protected:
    ~IColorScanHost() = default;
};

// Which kind of range a rule finds.
enum TKeyDrawingType { dtKeyShow, dtEventDraw, dtBeginEnd, dtBeginLineEnd };

// One entry of a rule's begin/end or line-end table.
struct TKeyPair {
    char BeginKey[7]; // at most 6 characters, zero-terminated; empty ends the table
    char EndKey[7];   // empty for line-end entries
    TColor Color;
    int FoundAt; // scanner scratch: offset of BeginKey's latest find, -1 for none
};

// One colour rule of a memo: keyword, begin/end and line-end lists typed by the designer, each
// line optionally naming a colour, compiled into tables that the scanner (ScanRule) walks.
//
// Keyword lines: "KEYWORD[;colour]". Begin/end lines: "BEGIN;END[;colour]" (keys cut to 6).
// Line-end lines: "KEY[;colour]" (";;colour" is the key ";"). A colour is a name of
// ColorNames or a hexadecimal RRGGBB; none takes DefKeyColor as it is when compiling.
class TColorRule : public TCollectionItem {
public:
    explicit TColorRule(TCollection* Collection);
    ~TColorRule() override;

    // Copies every setting but IntChar and KeySelColor, then the three lists through their
    // setters (keywords, line-end, begin/end). Any other source fails with EConvertError.
    void Assign(const TPersistent* Source) override;

    uint8_t ZOrder = 0;
    std::string IntChar; // stored only
    int KeyMaxHeight = 1;
    TKeyDrawingType KeyDrawingType = dtBeginEnd;
    bool Enabled = true;
    bool PartWord = false;
    TColor DefKeyColor = 255;
    TColor KeySelColor = 65535; // stored only
    TColor KeyBrushColor = clWindow;

    bool KeyCase() const { return FKeyCase; }
    // Takes effect at the next compilation of the keyword list.
    void SetKeyCase(bool Value) { FKeyCase = Value; }

    const TStringList& Keywords() const { return FKeywords; }
    const TStringList& KeyBegEndLst() const { return FKeyBegEndLst; }
    const TStringList& KeyLineEndLst() const { return FKeyLineEndLst; }
    // Compile Value's lines, then hold them (unless Value is the rule's own list).
    void SetKeywords(const TStrings& Value);
    void SetKeyBegEndLst(const TStrings& Value);
    void SetKeyLineEndLst(const TStrings& Value);
    // The lists in place, for a form description that loads them; compiled at the next
    // PrepareRules.
    TStringList& KeywordsLines() { return FKeywords; }
    TStringList& KeyBegEndLines() { return FKeyBegEndLst; }
    TStringList& KeyLineEndLines() { return FKeyLineEndLst; }

    // Compiles the lists the drawing type uses; true when any of them has a line.
    bool PrepareLists();

    // Appends the ranges this rule finds in TextStart[FromPos .. LimitPos) to List from block
    // NextIndex on, widening the host's range; returns the next free block. TextStart
    // holds a zero at LimitPos and none before it. Offsets are relative to TextStart.
    int ScanRule(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                 TKeyDescrList& List);

    // The compiled state, for tests and the scanner.
    static constexpr int KeyColorCount = 41;
    static constexpr int MaxKeyPairs = 40;
    static constexpr int MaxKeywordLength = 31;
    IColorScanHost* Host() const { return FHost; }
    const std::string& KeyPattern() const { return FKeyPattern; }
    const std::array<TColor, KeyColorCount>& KeyColors() const { return FKeyColors; }
    const TKeyPair* KeyPairs() const { return FKeyPairs.get(); }
    int KeyPairCount() const { return FKeyPairs ? MaxKeyPairs : 0; }
    int UpperTextLen() const { return FUpperTextLen; }

    static TCollectionItem* Create(TCollection* Collection) { return new TColorRule(Collection); }

private:
    void CompileKeywords(const TStringList& Lines);
    void CompileBegEnd(const TStringList& Lines);
    void CompileLineEnd(const TStringList& Lines);
    void ClearKeyPairs();
    TColor LineColor(std::string_view ColorText) const;

    int ScanKeywords(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                     TKeyDescrList& List);
    int ScanEvent(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                  TKeyDescrList& List);
    int ScanRegions(int NextIndex, const char* TextStart, const char* FromPos, int LimitPos,
                    TKeyDescrList& List, bool ToLineEnd);
    TKeyDescr& Fill(TKeyDescrList& List, int Index, int Start, int End, TColor Color, uint8_t Z,
                    uint8_t IsKeyword);

    IColorScanHost* FHost; // the collection's; none outside a memo
    bool FKeyCase = false;
    TStringList FKeywords, FKeyBegEndLst, FKeyLineEndLst;
    std::string FKeyPattern;
    std::array<TColor, KeyColorCount> FKeyColors{};
    std::unique_ptr<TKeyPair[]> FKeyPairs;
    char FKeyBuf[32] = {};
    std::unique_ptr<char[]> FUpperText;
    int FUpperTextLen = 0; // capacity of FUpperText, the terminating zero included
};

// The memo's ordered rule collection.
class TDrawRules : public TCollection {
public:
    explicit TDrawRules(IColorScanHost* Host);

    IColorScanHost* Host() const { return FHost; }
    bool NeedPrepare = true;
    TColorRule* Items(int Index) const { return static_cast<TColorRule*>(GetItem(Index)); }
    TColorRule* AddRule() { return static_cast<TColorRule*>(Add()); }

    // Once per paint before any scan: compiles every rule when NeedPrepare is set, then sets
    // NeedPrepare to "no rule had a line" (so with lines, every second paint compiles).
    void PrepareRules();

private:
    IColorScanHost* FHost;
};

// A colour word: a name of ColorNames (case and surrounding blanks ignored, first 10
// characters judged) or a hexadecimal number RRGGBB ("#", "$" or bare, 1 to 8 digits).
// Anything else is white.
TColor ParseColorName(std::string_view Text);

struct TColorName {
    const char* Name;
    TColor Value;
};
extern const std::array<TColorName, 16> ColorNames;
