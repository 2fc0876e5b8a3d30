/*
 * Keeps a byte copy of a document in which a block break takes two positions instead of Qt's one,
 * and converts between the two countings. Both rest on one rule: a block starts at its Qt position
 * plus its block number, as each earlier break adds one. Changed patches the copy after an edit
 * and falls back to Rebuild when the lengths disagree. TextRange reads the document itself, since
 * the copy cannot hold characters outside its code page.
 */
#include "TextMirror.h"

#include "EditText.h"
#include "Utf8.h"

#include <QTextDocument>

#include <algorithm>
#include <cstring>

QString BlockText(const QTextBlock& B, int From, int Count) {
    if (Count > 256 || (From == 0 && Count >= B.length() - 1)) return B.text().mid(From, Count);
    QString S;
    S.reserve(Count);
    const QTextDocument* D = B.document();
    for (int I = 0; I < Count; ++I) S += D->characterAt(B.position() + From + I);
    return S;
}

TTextMirror::TTextMirror(const QTextDocument& Document) : D(Document) { Rebuild(); }

void TTextMirror::Rebuild() {
    FLastBlock = QTextBlock();
    // Written in place, the gap with its room to spare left at the end.
    FBytes.Clear(size_t(D.characterCount()) + size_t(D.blockCount()));
    for (QTextBlock B = D.begin(); B.isValid(); B = B.next()) {
        if (B != D.begin()) std::memcpy(FBytes.Extend(2), "\r\n", 2);
        const QString T = B.text();
        char* P = FBytes.Extend(size_t(T.size()));
        for (qsizetype I = 0; I < T.size(); ++I) P[I] = SnapshotByte(FromStandIn(T[I].unicode()));
    }
}

bool TTextMirror::Changed(int Position, int Removed, int Added) {
    FLastBlock = QTextBlock();
    const int QLength = D.characterCount() - 1; // without the document's closing separator
    Position = std::clamp(Position, 0, QLength);
    // Position is clamped first, so this upper limit cannot be negative, which std::clamp does not
    // allow.
    Added = std::clamp(Added, 0, QLength - Position);
    const QTextBlock First = D.findBlock(Position);
    // The document is already the new one, but the text before Position is unchanged, so this
    // offset fits the old bytes too.
    const int Win = Position + First.blockNumber();
    // The walk stops at the mirror's end; a mirror that comes out wrong is rebuilt.
    size_t End = size_t(std::min<int>(Win, int(FBytes.size())));
    // Removed counts Qt positions, so a CR steps over its LF as well. In "ab\r\ncd", removing 3
    // from position 1 moves End 1, 2, 4, 5 and leaves "ad".
    for (int K = 0; K < Removed && End < FBytes.size(); ++K) End += FBytes[End] == '\r' ? 2 : 1;
    End = std::min(End, FBytes.size());
    std::string New;
    int Left = Added;
    const auto Byte = [](char16_t U) { return U < 0x80 ? char(U) : SnapshotByte(FromStandIn(U)); };
    if (Added > (1 << 16)) {
        // A load or a large paste: one copy of the text beats one per block.
        const QString Raw = D.toRawText();
        // The raw text keeps one separator character per block break, so its indexes are Qt
        // positions.
        const QChar* Q = Raw.constData() + Position;
        New.reserve(size_t(Added) + size_t(D.blockCount()));
        for (int I = 0; I < Added; ++I) {
            const char16_t U = Q[I].unicode();
            if (U == QChar::ParagraphSeparator)
                New += "\r\n";
            else
                New += Byte(U);
        }
        Left = 0;
    } else {
        New.reserve(size_t(Added) + 16);
    }
    for (QTextBlock B = First; B.isValid() && Left > 0; B = B.next()) {
        const int Off = B == First ? Position - B.position() : 0;
        const int Take = std::min(Left, B.length() - 1 - Off);
        const QString T = BlockText(B, Off, Take);
        for (int I = 0; I < Take; ++I) New += Byte(T[I].unicode());
        Left -= Take;
        // A break uses up one of the added positions but writes two bytes.
        if (Left > 0 && B.next().isValid()) {
            New += "\r\n";
            --Left;
        }
    }
    FBytes.Replace(size_t(Win), End - size_t(Win), New);
    // Blocks "ab" and "cd" have a QLength of 5 and one break, so 6 bytes are expected.
    if (FBytes.size() == size_t(QLength + D.blockCount() - 1)) return true;
    Rebuild();
    return false;
}

int TTextMirror::GetTextAt(int Start, char* Buf, int Count) const {
    Start = std::clamp(Start, 0, Length());
    Count = std::clamp(Count, 0, Length() - Start);
    if (Count > 0) FBytes.Copy(Buf, size_t(Count), size_t(Start));
    return Count;
}

std::string TTextMirror::TextRange(int Start, int End) const {
    Start = std::clamp(Start, 0, Length());
    End = std::clamp(End, Start, Length());
    std::string Out;
    for (QTextBlock B = BlockOfWin(Start); B.isValid(); B = B.next()) {
        const int W = WinOf(B);
        if (W >= End) break;
        const int Len = B.length() - 1;
        const int From = std::max(Start, W) - W, To = std::min(End, W + Len) - W;
        if (To > From) Out += FromEditText(BlockText(B, From, To - From));
        if (!B.next().isValid()) break;
        // CR sits at W + Len and LF one further, each tested alone: [3, 5) of "ab\r\ncd" gives
        // "\nc".
        if (Start <= W + Len && W + Len < End) Out += '\r';
        if (Start <= W + Len + 1 && W + Len + 1 < End) Out += '\n';
    }
    return Out;
}

QTextBlock TTextMirror::BlockOfWin(int Win) const {
    // A pass asks for positions in order and close together: the block of the latest answer
    // or the one after it mostly holds the next, which spares the search over all blocks.
    if (FLastBlock.isValid()) {
        QTextBlock B = FLastBlock;
        for (int Step = 0; Step < 2 && B.isValid(); ++Step, B = B.next()) {
            const int W = WinOf(B);
            if (Win < W) break;
            // The block's length counts its break once; the added one covers the LF.
            if (Win < W + B.length() + 1 || !B.next().isValid()) return FLastBlock = B;
        }
    }
    int Lo = 0, Hi = D.blockCount() - 1;
    while (Lo < Hi) {
        // Rounding up makes Lo = Mid advance when two blocks are left; rounding down would loop
        // forever.
        const int Mid = (Lo + Hi + 1) / 2;
        if (D.findBlockByNumber(Mid).position() + Mid <= Win)
            Lo = Mid;
        else
            Hi = Mid - 1;
    }
    return FLastBlock = D.findBlockByNumber(Lo);
}

int TTextMirror::ToWin(int Q) const { return Q + D.findBlock(Q).blockNumber(); }

int TTextMirror::ToQt(int Win) const {
    Win = std::clamp(Win, 0, Length());
    const QTextBlock B = BlockOfWin(Win);
    // In "ab\r\ncd", Win 3 lies between CR and LF: the offset 3 is cut to 2, the end of "ab".
    const int Off = std::min(Win - WinOf(B), B.length() - 1);
    return B.position() + Off;
}
