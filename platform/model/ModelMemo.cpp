/*
 * Keeps an edit control's text in memory and lays it out in fixed-size cells. Incoming UTF-8 goes
 * through Decode into FChars; Changed derives FText from it and calls Layout, which cuts FText
 * into visual lines. Positions index FChars and FText alike, so both must stay equally long, and
 * any edit of FChars needs Changed before SetSel or a geometry query. The attached control's
 * Change runs last, when text, lines and selection agree again.
 */
#include "ModelMemo.h"

#include "Utf8.h"

#include <algorithm>
#include <cstring>

namespace {

// UTF-8 to characters with CR LF breaks; a byte that starts no valid sequence is taken as
// Windows-1252, and a zero (which the control cannot hold) as "?".
std::u32string Decode(std::string_view Text) {
    std::u32string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size();) {
        char32_t C;
        if (!NextUtf8(Text, I, C)) C = Cp1252Char(static_cast<unsigned char>(Text[I++]));
        if (C == '\r' || C == '\n') {
            Out += U"\r\n";
            // The LF of a pair is swallowed: CR LF gives one break, LF CR gives two.
            if (C == '\r' && I < Text.size() && Text[I] == '\n') ++I;
        } else {
            Out += C ? C : U'?';
        }
    }
    return Out;
}

} // namespace

TModelMemo::TModelMemo(int ClientWidth, int ClientHeight, int CharWidth, int LineHeight)
    : FClientWidth(ClientWidth), FClientHeight(ClientHeight), FCharWidth(CharWidth),
      FLineHeight(LineHeight), FRecording(CharWidth, LineHeight),
      FPaintRecording(CharWidth, LineHeight) {
    // Even empty text gets one line, so LineCount() - 1 is a valid upper bound for the clamps
    // below.
    Layout();
}

std::string TModelMemo::TextRange(int Start, int End) const {
    Start = std::clamp(Start, 0, TextLength());
    // A reversed range becomes empty.
    End = std::clamp(End, Start, TextLength());
    std::string Out;
    for (int I = Start; I < End; ++I) AppendUtf8(Out, FChars[size_t(I)]);
    return Out;
}

void TModelMemo::SetText(std::string_view Text) {
    FChars = Decode(Text);
    Changed();
    SetSel(std::min(FSelStart, TextLength()), 0);
    if (FControl) FControl->Change();
}

void TModelMemo::ReplaceRange(int Start, int End, std::string_view Utf8) {
    const int N = TextLength();
    // A position between CR and LF moves before the CR, so a replacement cannot split a pair: in
    // "a", CR, LF, "b", position 2 becomes 1.
    auto Snap = [&](int P) {
        P = std::clamp(P, 0, N);
        return P > 0 && P < N && FChars[size_t(P)] == '\n' && FChars[size_t(P - 1)] == '\r' ? P - 1
                                                                                            : P;
    };
    Start = Snap(Start);
    End = std::max(Start, Snap(End));
    const std::u32string New = Decode(Utf8);
    FChars.replace(size_t(Start), size_t(End - Start), New);
    Changed();
    // Counts decoded characters, not bytes: a lone LF moves the caret by 2, a two-byte umlaut by
    // 1.
    SetSel(Start + int(New.size()), 0);
    if (FControl) FControl->Change();
}

void TModelMemo::Changed() {
    FText.resize(FChars.size());
    for (size_t I = 0; I < FChars.size(); ++I) FText[I] = SnapshotByte(FChars[I]);
    Layout();
}

void TModelMemo::Layout() {
    FLineStart.clear();
    FLineLen.clear();
    // At least one column, so each wrapped line moves Pos forward.
    const int Cols = std::max(1, FClientWidth / FCharWidth);
    const int N = int(FText.size());
    int Para = 0;
    for (;;) {
        int End = Para;
        while (End < N && FText[size_t(End)] != '\r') ++End;
        int Pos = Para;
        do {
            if (End - Pos <= Cols) {
                FLineStart.push_back(Pos);
                FLineLen.push_back(End - Pos);
                Pos = End;
                break;
            }
            // The last blank that still starts within the line; blanks after it hang on.
            int Break = -1;
            // Starts one past the last column, since a blank may hang there. With 5 columns "ab
            // cde fg" becomes "ab ", "cde " and "fg", while "abcde fg" starts with "abcde ", 6
            // long.
            for (int B = Pos + Cols; B > Pos; --B)
                if (FText[size_t(B)] == ' ') {
                    Break = B;
                    break;
                }
            int Next;
            if (Break < 0) {
                Next = Pos + Cols;
            } else {
                Next = Break;
                while (Next < End && FText[size_t(Next)] == ' ') ++Next;
            }
            FLineStart.push_back(Pos);
            FLineLen.push_back(Next - Pos);
            Pos = Next;
        } while (Pos < End);
        if (End >= N) break;
        // Text ending in CR LF leaves Para equal to N, and the next round adds the empty last
        // line.
        Para = End + 2; // past CR LF
        if (Para > N) break;
    }
    FTopLine = std::clamp(FTopLine, 0, LineCount() - 1);
}

int TModelMemo::LineIndex(int Line) const {
    return Line < 0 || Line >= LineCount() ? -1 : FLineStart[size_t(Line)];
}

int TModelMemo::LineFromChar(int CharIndex) const {
    const auto It = std::upper_bound(FLineStart.begin(), FLineStart.end(), std::max(CharIndex, 0));
    return std::max(0, int(It - FLineStart.begin()) - 1);
}

int TModelMemo::LineLength(int CharIndex) const {
    return FLineLen[size_t(LineFromChar(CharIndex))];
}

TSmallPoint TModelMemo::PosFromChar(int CharIndex) const {
    if (CharIndex < 0 || CharIndex >= TextLength()) return {-1, -1};
    const int Line = LineFromChar(CharIndex);
    const int X = (CharIndex - FLineStart[size_t(Line)]) * FCharWidth;
    const int Y = (Line - FTopLine) * FLineHeight;
    return {int16_t(X), int16_t(Y)};
}

TCharPoint TModelMemo::CharFromPoint(int X, int Y) const {
    // Division rounds toward zero, so -5 / 13 would name the top line; a negative Y is therefore
    // taken as the line above.
    const int Line = std::clamp(FTopLine + (Y < 0 ? -1 : Y / FLineHeight), 0, LineCount() - 1);
    // Half a cell is added to reach the nearest gap between characters: at width 7, X = 3 gives
    // column 0 and X = 4 column 1.
    const int Col = std::clamp((X + FCharWidth / 2) / FCharWidth, 0, FLineLen[size_t(Line)]);
    return {FLineStart[size_t(Line)] + Col, Line};
}

void TModelMemo::SetSel(int Start, int Length) {
    const int N = TextLength();
    Start = std::clamp(Start, 0, N);
    if (Start > 0 && Start < N && FText[size_t(Start)] == '\n' && FText[size_t(Start - 1)] == '\r')
        --Start;
    FSelStart = Start;
    FSelLength = std::clamp(Length, 0, N - Start);
}

TColor TModelMemo::ColorToRGB(TColor Color) const {
    // Negative values are system colours, mapped to fixed ones so that results do not depend on a
    // desktop.
    if (Color >= 0) return Color;
    switch (Color) {
    case clWindow: return clWhite;
    case clWindowText: return clBlack;
    case clBtnFace: return 0xF0F0F0;
    default: return clBlack;
    }
}

void TModelMemo::SetClientSize(int Width, int Height) {
    FClientWidth = Width;
    FClientHeight = Height;
    Layout();
}

void TModelMemo::SetTopLine(int Line) { FTopLine = std::clamp(Line, 0, LineCount() - 1); }

void TModelMemo::Paint(TMemo& Memo) { Memo.PaintWindow(*FPaintCanvas); }
