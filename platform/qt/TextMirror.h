#pragma once

#include "GapBytes.h"

#include <QTextBlock>

#include <string>
#include <string_view>

class QTextDocument;

// The edit's text in the control's terms, kept beside a QTextDocument: a byte per position
// (the snapshot: the Windows-1252 byte of a character, "?" for one outside it, CR LF for a
// block boundary) and the map between the control's positions and Qt's. Positions: Win counts
// two for each block boundary (CR LF), Qt one; both start at 0 and run to the text's end, a
// character outside the basic multilingual plane counting two in either.
//
// The mirror follows the document through Changed, which the owner calls from the document's
// contentsChange signal; between that signal and the call the answers are undefined. Taking
// the snapshot is a copy. The document is not owned and outlives the mirror. GUI thread only.
class TTextMirror {
public:
    explicit TTextMirror(const QTextDocument& Document);

    // Positions of the text, a block boundary counting two.
    int Length() const { return int(FBytes.size()); }
    // The mirror half of contentsChange (its arguments as Qt gives them). Returns false when the
    // edit did not add up (Qt reports an edit of the whole document with its closing separator
    // counted) and the mirror was rebuilt from the document instead.
    bool Changed(int Position, int Removed, int Added);
    // Made anew from the document.
    void Rebuild();

    // The snapshot of Count positions from Start, clamped to the text, into Buf; returns the
    // count copied. REQUIRES: Buf holds at least Count bytes.
    int GetTextAt(int Start, char* Buf, int Count) const;
    // The real text of [Start, End) (clamped) as UTF-8; a block boundary is CR LF, a range edge
    // between CR and LF gives the half it covers.
    std::string TextRange(int Start, int End) const;
    // The snapshot bytes of [Start, Start + Count), in the pieces the gap leaves.
    // REQUIRES: Start + Count <= Length().
    auto Pieces(size_t Start, size_t Count) const { return FBytes.Pieces(Start, Count); }
    // The gap moves to Win, where the next edit is expected.
    void MoveGap(int Win) { FBytes.MoveGap(size_t(Win)); }

    int ToWin(int Q) const;
    // A Win position inside CR LF maps to the block's end; clamped to the text.
    int ToQt(int Win) const;
    // The block holding Win (a block's positions run to its line break's LF; the last block
    // has none); clamped to the text.
    QTextBlock BlockOfWin(int Win) const;
    // Win position of a block's first character.
    static int WinOf(const QTextBlock& B) { return B.position() + B.blockNumber(); }

private:
    const QTextDocument& D;
    TGapBytes FBytes;
    // BlockOfWin's latest answer, where the next one mostly lies; forgotten on every change.
    mutable QTextBlock FLastBlock;
};

// Characters [From, From + Count) of a block. A short stretch is read character by character,
// so that a keystroke or a run in a very long line never copies the whole line; a whole block is
// copied at once.
QString BlockText(const QTextBlock& B, int From, int Count);
