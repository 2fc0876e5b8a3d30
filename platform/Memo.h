#pragma once

#include "Canvas.h"
#include "Classes.h"
#include "Strings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A screen position as the edit control reports it: signed 16-bit client coordinates.
struct TSmallPoint {
    int16_t X = 0;
    int16_t Y = 0;
    bool operator==(const TSmallPoint&) const = default;
};

enum class TMouseButton { Left, Right, Middle };
enum TShiftState : unsigned {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64
};
using TShift = unsigned;

// The character under a client point and its line.
struct TCharPoint {
    int Char = 0;
    int Line = 0;
    bool operator==(const TCharPoint&) const = default;
};

// A visual line count taken without counting: it stands for LineCount() at the moment it was
// taken. Serial and Shift mean something only to the backend that made the mark.
struct TLineMark {
    std::uint64_t Serial = 0;
    std::int64_t Shift = 0;
};

class TMemo;

// The multi-line edit control under a TMemo, as its requests answer. Implementations:
// platform/model (headless, deterministic) and platform/qt. GUI thread only.
//
// Positions count one per character of the text and two for each line break (CR LF). Lines
// are visual lines: with word wrap a paragraph is several lines, numbered from 0. An edit that
// lays out lazily may number the lines below text it has not laid out yet provisionally (a
// paragraph not laid out counting one line): exact where laid out (always the lines on screen,
// counted from the first visible one), and consistent between two layout steps, so that the
// services agree with each other through a pass; LineCount lays out everything. Text crosses this interface as UTF-8 ("the real text"), except the snapshot of
// GetTextAt, which has one byte per position for scanning.
//
// Geometry: lines may differ in height (a stand-in font for some characters has other metrics),
// and every y the services answer comes from the one layout the edit paints: a visual line L on
// screen spans LineTop(L) to LineTop(L + 1); PosFromChar of its first character has y
// LineTop(L); CharFromPoint names L for every y in that span. The canvas's GetTextMetrics().Height
// is the height of a line of the control's font alone, the distance the services assume only for
// lines far off the view. The control scrolls by whole lines; the first visible line's y is 0 or a
// pixel off it (where the layout lets the lines of a paragraph overlap, it may be -1), and it is on
// screen either way.
class IMemoBackend {
public:
    virtual ~IMemoBackend() = default;

    // The control whose hooks this edit calls (paint, change, input). Not owned; may be none.
    virtual void Attach(TMemo* Control) { (void)Control; }

    // Characters of the text, line breaks counting two.
    virtual int TextLength() const = 0;
    // The snapshot: Count positions from Start (clamped to the text), one byte each (the
    // Windows-1252 byte of the character, "?" for one outside it; never a zero byte; CR LF for
    // a line break), copied into Buf; no zero is added. Returns the count copied.
    // REQUIRES: Buf holds at least Count bytes.
    virtual int GetTextAt(int Start, char* Buf, int Count) const = 0;
    // The snapshot of the positions [Start, End), clamped to the text.
    std::string TextBytes(int Start, int End) const;
    // The real text of the positions [Start, End) as UTF-8, clamped to the text; a line break
    // is CR LF (a range edge between CR and LF gives the half it covers).
    virtual std::string TextRange(int Start, int End) const = 0;
    // Replaces the whole text (UTF-8) as one edit; CR LF, CR and LF each break a line, every
    // other character stays as it is.
    virtual void SetText(std::string_view Text) = 0;
    // Replaces the positions [Start, End) (clamped; an edge inside CR LF moves to the CR) by
    // Utf8, breaking lines as SetText does, as one undoable edit; the rest of the text, its
    // characters and the undo history are kept.
    virtual void ReplaceRange(int Start, int End, std::string_view Utf8) = 0;

    // Visual lines, at least 1 (an empty text has one empty line).
    virtual int LineCount() const = 0;
    // Line counts compared without laying out the whole text (which on a large text takes
    // seconds). MarkLines names the current count. LinesSince answers LineCount() now minus the
    // count at Mark from the lines the edits in between gained or lost, laying out only the
    // blocks they touched; it answers nothing when that is not enough: a re-wrap (width, font)
    // or an edit reaching into text not yet laid out in between. LinesAt answers the count at
    // Mark itself, laying out what it needs: for the latest mark across every edit the control
    // makes and every re-wrap; nothing for an older one whose text is gone. The defaults count:
    // exact, for an edit that lays out all of its text on every change.
    virtual TLineMark MarkLines() { return {0, LineCount()}; }
    virtual std::optional<int> LinesSince(const TLineMark& Mark) const {
        return LineCount() - int(Mark.Shift);
    }
    virtual std::optional<int> LinesAt(const TLineMark& Mark) const { return int(Mark.Shift); }
    // The text was wrapped anew (width, font) since Mark and is not laid out whole yet: the
    // count now would lay out all of it. Never for an edit that lays out on every change.
    virtual bool RewrappedSince(const TLineMark& Mark) const {
        (void)Mark;
        return false;
    }
    // Index of the first character of Line; -1 when Line >= LineCount() or Line < 0.
    virtual int LineIndex(int Line) const = 0;
    // Length of the text of the line holding CharIndex, without its line break; for a wrapped
    // line, up to the next line's first character. CharIndex past the end: the last line's.
    virtual int LineLength(int CharIndex) const = 0;
    // The line holding CharIndex (a CR or LF belongs to the line it ends); past the end: last.
    virtual int LineFromChar(int CharIndex) const = 0;
    // Client position of the character's cell: y is its line's top. CharIndex >= TextLength()
    // answers (-1, -1). Lines above the top get negative y; coordinates are cut to 16 bits.
    virtual TSmallPoint PosFromChar(int CharIndex) const = 0;
    // Client y of the top of Line, full 32 bits, exact for the lines on screen and those near
    // it; the line after the last one gives the last one's bottom. A line is
    // LineTop(Line + 1) - LineTop(Line) pixels high.
    virtual int LineTop(int Line) const = 0;
    // The character nearest to a client point on the nearest line, and that line; a point
    // below the last line gives the last line, above the first visible line the line above
    // it (or line 0). Full 32-bit values: nothing is cut to 16 bits, so a text of any size
    // never names a wrong character.
    virtual TCharPoint CharFromPoint(int X, int Y) const = 0;
    int CharFromPos(int X, int Y) const { return CharFromPoint(X, Y).Char; }
    virtual int FirstVisibleLine() const = 0;
    // Scrolls so that Line (clamped to the lines there are) is the first visible line, as far
    // as the control scrolls; the scroll hooks do not run.
    virtual void ScrollToLine(int Line) = 0;

    // The lower end of the selection whatever the direction it was made in, and its length.
    virtual int SelStart() const = 0;
    virtual int SelLength() const = 0;
    // Start and length in positions; a start inside CR LF moves to the CR. The caret ends at
    // Start + Length.
    virtual void SetSel(int Start, int Length) = 0;

    // Hiding and showing the caret nest: it shows when every hide was matched by a show.
    virtual void HideCaret() = 0;
    // REQUIRES: a HideCaret not yet matched by a ShowCaret.
    virtual void ShowCaret() = 0;

    virtual TRect ClientRect() const = 0;
    // The window canvas: outside a paint it cannot draw at once, so the TextOuts on it ask for
    // a repaint of the lines they cover (the paint hook then draws them); a canvas that knows
    // what the screen shows may, at RowsDrawn, leave out the lines whose drawing is unchanged.
    // The paint hook gets a separate canvas bound to the paint's device.
    virtual TCanvas& Canvas() = 0;
    // The RGB value of a colour; system colours (negative) are resolved.
    virtual TColor ColorToRGB(TColor Color) const = 0;
    // The operating system's major version, or -1 when the query fails.
    virtual int SystemMajorVersion() const;
    // The control's Font, Color, Enabled, Visible or WantTabs changed; the edit follows.
    virtual void PropertiesChanged(const TMemo& Control) { (void)Control; }
    // The Cursor value of the control's parent (0 for its default).
    virtual int ParentCursor() const { return 0; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyEvent = std::function<void(TObject* Sender, unsigned short& Key, TShift Shift)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShift Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShift Shift, int X, int Y)>;

// The memo's lines as a list: visual lines, a last line that is empty not counted, each as
// UTF-8. Reading and writing touch only the line's own range of the text.
class TMemoLines : public TStrings {
public:
    explicit TMemoLines(TMemo& Memo) : Memo(Memo) {}
    int Count() const override;
    std::string Get(int Index) const override;
    void Put(int Index, std::string_view S) override;
    void Insert(int Index, std::string_view S) override;
    void Delete(int Index) override;
    void Clear() override;
    std::string GetText() const override;
    void SetText(std::string_view Text) override;

private:
    TMemo& Memo;
};

// The multi-line edit as a control: its services (forwarded to the backend), its properties,
// and the virtual hooks the backend calls when the control paints, changes or gets input.
// Descendants override the hooks. GUI thread only.
class TMemo : public TComponent {
public:
    TMemo(TComponent* Owner, IMemoBackend& Backend);
    ~TMemo() override;

    IMemoBackend& Backend() const { return FBackend; }

    TStrings& Lines() { return FLines; }
    // The real text, UTF-8 with CR LF line breaks.
    std::string Text() const { return FBackend.TextRange(0, FBackend.TextLength()); }
    void SetText(std::string_view Text) { FBackend.SetText(Text); }
    int SelStart() const { return FBackend.SelStart(); }
    int SelLength() const { return FBackend.SelLength(); }

    // The properties: read through the getters, written through the setters only, and the edit
    // follows at once. The mouse cursor over the control is an index of the screen cursor
    // table, 0 the edit's own text cursor.
    const TFont& Font() const { return FFont; }
    TColor Color() const { return FColor; }
    bool Enabled() const { return FEnabled; }
    bool Visible() const { return FVisible; }
    bool WantTabs() const { return FWantTabs; }
    int Cursor() const { return FCursor; }
    void SetFont(const TFont& Value) { FFont = Value, FBackend.PropertiesChanged(*this); }
    void SetColor(TColor Value) { FColor = Value, FBackend.PropertiesChanged(*this); }
    void SetEnabled(bool Value) { FEnabled = Value, FBackend.PropertiesChanged(*this); }
    void SetVisible(bool Value) { FVisible = Value, FBackend.PropertiesChanged(*this); }
    void SetWantTabs(bool Value) { FWantTabs = Value, FBackend.PropertiesChanged(*this); }
    void SetCursor(int Value) { FCursor = Value, FBackend.PropertiesChanged(*this); }
    // The edit's own state when it is attached (its font, but for the colour, whether it is
    // enabled and takes tabs): taken over without telling the edit back.
    void TakeEditState(const TFont& EditFont, bool Enabled, bool WantTabs) {
        const TColor Ink = FFont.Color;
        FFont = EditFont;
        FFont.Color = Ink;
        FEnabled = Enabled;
        FWantTabs = WantTabs;
    }

    TComponent* Parent = nullptr;
    // The control is loading its settings (a form being read): Change does not track.
    bool Loading = false;

    // The user's events, raised by the hooks below when assigned.
    TNotifyEvent OnChange;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Hooks the edit calls. PaintWindow: the control has painted its plain text into DC.
    // KeyDown runs before the edit processes the key; a Key set to 0 there keeps the edit from
    // processing it. Mouse hooks get client coordinates; MouseDown runs after the edit has
    // placed the caret. The scroll hooks run after the edit has scrolled.
    virtual void PaintWindow(TCanvas& DC);
    virtual void Change();
    virtual void KeyDown(unsigned short& Key, TShift Shift);
    virtual void KeyUp(unsigned short& Key, TShift Shift);
    virtual void MouseDown(TMouseButton Button, TShift Shift, int X, int Y);
    virtual void MouseUp(TMouseButton Button, TShift Shift, int X, int Y);
    virtual void MouseMove(TShift Shift, int X, int Y);
    virtual void WMVScroll() {}
    virtual void WMHScroll() {}
    virtual void WMSize() {}

private:
    IMemoBackend& FBackend;
    TMemoLines FLines;
    TFont FFont;
    TColor FColor = clWindow;
    bool FEnabled = true;
    bool FVisible = true;
    bool FWantTabs = false;
    int FCursor = 0;
};
