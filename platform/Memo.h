#pragma once

#include "Canvas.h"
#include "Classes.h"
#include "Strings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A screen position as the edit control reports it: signed 16-bit client coordinates.
struct TSmallPoint {
    int16_t X = 0;
    int16_t Y = 0;
    bool operator==(const TSmallPoint&) const = default;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
};

enum class TMouseButton { Left, Right, Middle };
enum TShiftState : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8 };
using TShift = unsigned;

// The multi-line edit control under a TMemo, as its requests answer. Implementations:
// platform/model (headless, deterministic) and platform/qt. GUI thread only.
//
// Positions count one per character of the text and two for each line break (CR LF). Lines
// are visual lines: with word wrap a paragraph is several lines, numbered from 0 over the
// whole text. Every answer is immediate and allocates nothing.
class IMemoBackend {
public:
    virtual ~IMemoBackend() = default;

    // Characters of the text, line breaks counting two.
    virtual int TextLength() const = 0;
    // Copies up to BufSize - 1 characters, one byte each (Windows-1252, "?" for a character
    // outside it; never a zero byte), then a zero. Returns the count copied. BufSize >= 1.
    virtual int GetText(char* Buf, int BufSize) const = 0;
    // Replaces the whole text; CR LF, CR and LF all break lines.
    virtual void SetText(std::string_view Text) = 0;

    // Visual lines, at least 1 (an empty text has one empty line).
    virtual int LineCount() const = 0;
    // Index of the first character of Line; -1 when Line >= LineCount() or Line < 0.
    virtual int LineIndex(int Line) const = 0;
    // Length of the text of the line holding CharIndex, without its line break; for a wrapped
    // line, up to the next line's first character. CharIndex past the end: the last line's.
    virtual int LineLength(int CharIndex) const = 0;
    // The line holding CharIndex (a CR or LF belongs to the line it ends); past the end: last.
    virtual int LineFromChar(int CharIndex) const = 0;
    // Client position of the character's cell. CharIndex >= TextLength() answers (-1, -1).
    // Lines above the top get negative y; coordinates are cut to 16 bits.
    virtual TSmallPoint PosFromChar(int CharIndex) const = 0;
    // The character at a client point (the nearest on the nearest line).
    virtual int CharFromPos(int X, int Y) const = 0;
    virtual int FirstVisibleLine() const = 0;

    virtual int SelStart() const = 0;
    virtual int SelLength() const = 0;
    // Start and length in positions; a start inside CR LF moves to the CR.
    virtual void SetSel(int Start, int Length) = 0;

    // Hiding and showing the caret nest: it shows when every hide was matched by a show.
    virtual void HideCaret() = 0;
    virtual void ShowCaret() = 0;

    virtual TRect ClientRect() const = 0;
    // The canvas bound to the control: draws on the control until the next paint.
    virtual TCanvas& Canvas() = 0;
    // The RGB value of a colour; system colours (negative) are resolved.
    virtual TColor ColorToRGB(TColor Color) const = 0;
    // The operating system's major version, or -1 when the query fails.
    virtual int SystemMajorVersion() const;
};

class TMemo;

// The memo's lines as a list: visual lines, a last line that is empty not counted. Reading is
// cheap; writing replaces the whole text.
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
    std::string Text() const;
    void SetText(std::string_view Text) { FBackend.SetText(Text); }
    int SelStart() const { return FBackend.SelStart(); }
    int SelLength() const { return FBackend.SelLength(); }

    TFont Font;
    TColor Color = clWindow;
    bool Enabled = true;
    bool Visible = true;
    bool WantTabs = false;
    TComponent* Parent = nullptr;

    // Hooks. PaintWindow: the control has painted its plain text into DC.
    virtual void PaintWindow(TCanvas& DC);
    virtual void Change() {}
    virtual void KeyDown(unsigned short& Key, TShift Shift) { (void)Key, (void)Shift; }
    virtual void KeyUp(unsigned short& Key, TShift Shift) { (void)Key, (void)Shift; }
    virtual void MouseDown(TMouseButton Button, TShift Shift, int X, int Y) {
        (void)Button, (void)Shift, (void)X, (void)Y;
    }
    virtual void MouseUp(TMouseButton Button, TShift Shift, int X, int Y) {
        (void)Button, (void)Shift, (void)X, (void)Y;
    }
    virtual void MouseMove(TShift Shift, int X, int Y) { (void)Shift, (void)X, (void)Y; }
    virtual void WMVScroll() {}
    virtual void WMHScroll() {}
    virtual void WMSize() {}

private:
    IMemoBackend& FBackend;
    TMemoLines FLines;
};
