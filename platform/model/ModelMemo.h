#pragma once

#include "Memo.h"
#include "RecordingCanvas.h"

#include <algorithm>
#include <string>
#include <vector>

// A headless, deterministic edit control: every character cell CharWidth pixels wide and
// LineHeight high, word wrap at the client width as a multi-line edit wraps (at blanks, which
// stay at the end of their line; a word longer than a line is broken), scrolling by whole
// lines, a selection, a caret hide counter and two recording canvases (the window's and the
// paint's). Tests and benchmarks run the colouring algorithms on it; the Qt backend answers
// the same contract. A text change calls the attached control's Change hook.
class TModelMemo : public IMemoBackend {
public:
    explicit TModelMemo(int ClientWidth = 280, int ClientHeight = 130, int CharWidth = 7,
                        int LineHeight = 13);

    void Attach(TMemo* Control) override { FControl = Control; }
    int TextLength() const override { return int(FText.size()); }
    int GetTextAt(int Start, char* Buf, int Count) const override {
        Start = std::clamp(Start, 0, TextLength());
        Count = std::clamp(Count, 0, TextLength() - Start);
        if (Count > 0) FText.copy(Buf, size_t(Count), size_t(Start));
        return Count;
    }
    std::string TextRange(int Start, int End) const override;
    void SetText(std::string_view Text) override;
    void ReplaceRange(int Start, int End, std::string_view Utf8) override;
    int LineCount() const override { return int(FLineStart.size()); }
    int LineIndex(int Line) const override;
    int LineLength(int CharIndex) const override;
    int LineFromChar(int CharIndex) const override;
    TSmallPoint PosFromChar(int CharIndex) const override;
    int LineTop(int Line) const override { return (Line - FTopLine) * FLineHeight; }
    TCharPoint CharFromPoint(int X, int Y) const override;
    int FirstVisibleLine() const override { return FTopLine; }
    void ScrollToLine(int Line) override { SetTopLine(Line); }
    int SelStart() const override { return FSelStart; }
    int SelLength() const override { return FSelLength; }
    void SetSel(int Start, int Length) override;
    void HideCaret() override { ++FCaretHidden, ++FCaretHideCalls; }
    void ShowCaret() override { --FCaretHidden; }
    TRect ClientRect() const override { return {0, 0, FClientWidth, FClientHeight}; }
    TCanvas& Canvas() override { return *FCanvas; }
    TColor ColorToRGB(TColor Color) const override;
    int SystemMajorVersion() const override { return FMajorVersion; }
    int ParentCursor() const override { return FParentCursor; }

    // Model controls.
    const std::string& Text() const { return FText; } // the snapshot bytes
    void SetClientSize(int Width, int Height);
    // Scrolls so that Line is the first visible line (clamped to the lines there are).
    void SetTopLine(int Line);
    int CaretHideCount() const { return FCaretHidden; }
    int CaretHideCalls() const { return FCaretHideCalls; } // ever made

    // The window canvas; by default the recording canvas. Not owned.
    void SetCanvas(TCanvas* Canvas) { FCanvas = Canvas ? Canvas : &FRecording; }
    TRecordingCanvas& Recording() { return FRecording; }
    // The canvas a paint binds to the paint hook; by default the paint's recording canvas.
    TRecordingCanvas& PaintRecording() { return FPaintRecording; }
    void SetPaintCanvas(TCanvas* Canvas) { FPaintCanvas = Canvas ? Canvas : &FPaintRecording; }
    void SetSystemMajorVersion(int Major) { FMajorVersion = Major; }
    void SetParentCursor(int Cursor) { FParentCursor = Cursor; }
    // A platform paint: plain text is "painted", then the control's paint hook runs with the
    // paint canvas.
    void Paint(TMemo& Memo);

    int CharWidth() const { return FCharWidth; }
    int LineHeight() const { return FLineHeight; }

private:
    void Layout();
    void Changed();

    std::u32string FChars;       // the real text, one character per position (CR, LF apart)
    std::string FText;           // its snapshot bytes
    std::vector<int> FLineStart; // first character of each visual line
    std::vector<int> FLineLen;   // its length without the line break
    int FClientWidth, FClientHeight, FCharWidth, FLineHeight;
    int FTopLine = 0;
    int FSelStart = 0, FSelLength = 0;
    int FCaretHidden = 0;
    int FCaretHideCalls = 0;
    int FMajorVersion = 6;
    int FParentCursor = 0;
    TMemo* FControl = nullptr;
    TRecordingCanvas FRecording;
    TRecordingCanvas FPaintRecording;
    TCanvas* FCanvas = &FRecording;
    TCanvas* FPaintCanvas = &FPaintRecording;
};
