#pragma once

#include "Memo.h"
#include "TextMirror.h"

#include <QBasicTimer>
#include <QObject>
#include <QTextBlock>
#include <QTextLine>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QPlainTextDocumentLayout;
class QTextDocument;
class QTextLayout;

// The document's plain-text layout, or nullptr when it has another.
QPlainTextDocumentLayout* PlainLayout(const QTextDocument* D);

// The lazy line layout of a QTextDocument with a QPlainTextDocumentLayout: visual line numbers
// without laying out the whole text. Lines are numbered as Qt counts them: a block laid out has
// its lines, one not laid out yet counts one line (and answers as one line spanning the block).
// Numbers are exact up to the first block not laid out, the frontier, and provisional below it,
// but consistent between two layout steps: the services lay out only the block they answer
// about, never one above the view (that would number the lines on screen anew within a pass).
// The frontier advances in the background in slices of 3 ms or so (a timer on this object,
// waiting a frame before the first), so that a large text loads and a re-wrap returns at once.
// Blocks an edit touched below the frontier (the dirty range) are laid out again before a mark is
// read. A block that surely fits on one line at the wrap width (the fit table: an upper bound per
// snapshot byte) counts one line without being laid out.
//
// Block numbers and Qt positions; LaidTo() is a block number, 0 to blockCount(). Laying out
// tells the layout's documentSizeChanged the new line count (the hidden scroll bar counts lines),
// with Announcing() set meanwhile, which is no scroll. LineSerial() changes with every edit and
// every block laid out: a cache of line numbers is valid for one serial.
//
// Line-count marks (Memo.h): the count is the laid-out lines plus those of the blocks not laid
// out yet. Laying a block out moves its lines from the second part to the first (FAdvanced
// counts them), so within one serial "laid-out lines minus FAdvanced" changes only by what edits
// gained or lost: that is a mark's shift. A serial ends where this fails (a re-wrap, an edit
// reaching beyond the laid-out blocks); its count stays known when it was laid out whole by
// then. Before anything that would end the serial of the latest mark with its count unknown,
// the rest is laid out first (PrepareEdit, ResolveMark).
//
// The document and the mirror are not owned and outlive the layout; the mirror follows the
// document before Changed is called. GUI thread only.
class TLineLayout : public QObject {
public:
    // WrapWidth: the width Qt breaks lines at, the edit's viewport's (0 or less: none).
    // ViewTop: the number of the view's top block (none: every block may be laid out).
    TLineLayout(const QTextDocument& Document, const TTextMirror& Text,
                std::function<qreal()> WrapWidth, std::function<int()> ViewTop = {});

    // The document changed at Qt position Position, Added characters now there (clamped to the
    // text); call after the mirror followed.
    void Changed(int Position, int Added);
    // Every block needs laying out anew: a re-wrap (width, font, style) or a rebuilt mirror.
    void MarkAllDirty();

    // Lays out the edited blocks, then from the frontier down to block Last (all for -1).
    void LayTo(int Last);
    // The same until line Line is laid out or the text ends.
    void LayToLine(int Line);
    void LayAll() { LayTo(-1); }
    // Lays out the edited blocks only.
    void LayEdited();
    // B's layout, laid out again when Qt cleared it (it clears more blocks around an edit than
    // the edit changed, without changing their line counts).
    QTextLayout* LayoutOf(const QTextBlock& B);
    // B has no layout and counts one line (or none), as Qt counts a block not laid out yet.
    bool Provisional(const QTextBlock& B) const;
    // Whether a service may lay B out: laying out a block above the view would number the lines
    // on screen anew in the middle of a pass.
    bool MayLay(const QTextBlock& B) const;

    // Lines of the blocks laid out so far; exact.
    int LinesLaid() const;
    int LaidTo() const { return FLaidTo; }
    bool AllLaid() const;
    // Edited blocks wait to be laid out again: line numbers below the first may be off.
    bool EditPending() const { return FDirtyFirst >= 0; }
    std::uint64_t LineSerial() const { return FLineSerial; }
    // Inside the layout's own documentSizeChanged.
    bool Announcing() const { return FAnnouncing; }

    // The line services of the contract (Memo.h), Win positions and visual lines as numbered
    // now; LineCount lays out everything. A pass asks for the lines of the view one after
    // another: LineIndex keeps the block it answered from, valid for one line serial.
    int LineCount();
    int LineIndex(int Line);
    int LineLength(int Win);
    int LineFromChar(int Win);
    // Line Line and its block (in *Block; invalid past the end), as far as laid out.
    QTextLine LineOf(int Line, QTextBlock* Block);
    // Line Line and its block, from LineIndex's block when it holds it; no line (the block's
    // top) for a block MayLay keeps as it is.
    QTextLine FindLine(int Line, QTextBlock* Block);

    TLineMark MarkLines();
    std::optional<int> LinesSince(const TLineMark& Mark);
    std::optional<int> LinesAt(const TLineMark& Mark);
    bool RewrappedSince(const TLineMark& Mark) const;
    // Before an edit of the Qt positions [QFrom, QTo] (the blocks it may touch and the next
    // one); QFrom -1: anything may change (an undo, a menu), everything is laid out when a
    // mark's count depends on it.
    void PrepareEdit(int QFrom, int QTo);
    // Before a re-wrap: the latest mark's count is made known first.
    void ResolveMark();

protected:
    void timerEvent(QTimerEvent* Event) override;

private:
    const QTextDocument* document() const { return &FDoc; }
    template <class F> void LayFrontier(F&& More);
    bool CountLines(QPlainTextDocumentLayout* Layout, const QTextBlock& B);
    // Whether B surely fits on one line: an upper bound of its width against the layout's.
    bool SurelyOneLine(const QTextBlock& B);
    void Defer();
    void LaySlice();
    bool MarkPending() const;
    void EndSerial(bool WasAllLaid);
    int StartOf(const QTextBlock& B, int K);
    // Tells the layout's documentSizeChanged the new line count.
    void Announce();

    const QTextDocument& FDoc;
    const TTextMirror& Text;
    std::function<qreal()> FWrapWidth;
    std::function<int()> FViewTop;
    // Block numbers: blocks below FLaidTo are laid out at the current width, except the
    // edited ones from FDirtyFirst to FDirtyLast.
    int FLaidTo = 0;
    int FDirtyFirst = -1, FDirtyLast = -1;
    int FBlockCount = 1; // as the latest change left it
    std::uint64_t FSerial = 1, FHeld = 0, FResolved = 0;
    std::uint64_t FRewrapSerial = 0; // the first serial of the latest wrap
    std::int64_t FAdvanced = 0;
    std::int64_t FResolvedBase = 0;
    std::uint64_t FLineSerial = 1;
    // SurelyOneLine's bounds: per snapshot byte, and the width they must stay within; valid
    // until the next MarkAllDirty.
    std::array<float, 256> FFit{};
    float FFitWidth = 0;
    bool FFitValid = false;
    QBasicTimer FLayTimer;
    bool FDeferred = false; // the timer waits its first frame
    bool FAnnouncing = false;
    struct THint {
        std::uint64_t Serial = 0;
        QTextBlock Block;
        int Number = 0, First = 0, Win = 0; // its number, first line and position
    };
    THint FLineHint; // LineIndex's latest block
};
