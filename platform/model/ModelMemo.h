#pragma once

#include "Memo.h"
#include "RecordingCanvas.h"

#include <string>
#include <vector>

// A headless, deterministic edit control: every character cell CharWidth pixels wide and
// LineHeight high, word wrap at the client width as a multi-line edit wraps (at blanks, which
// stay at the end of their line; a word longer than a line is broken), scrolling by whole
// lines, a selection, a caret hide counter and a recording canvas. Tests and benchmarks run
// the colouring algorithms on it; the Qt backend answers the same contract.
class TModelMemo : public IMemoBackend {
public:
    explicit TModelMemo(int ClientWidth = 280, int ClientHeight = 130, int CharWidth = 7,
                        int LineHeight = 13);

    int TextLength() const override { return int(FText.size()); }
    int GetText(char* Buf, int BufSize) const override;
    void SetText(std::string_view Text) override;
    int LineCount() const override { return int(FLineStart.size()); }
    int LineIndex(int Line) const override;
    int LineLength(int CharIndex) const override;
    int LineFromChar(int CharIndex) const override;
    TSmallPoint PosFromChar(int CharIndex) const override;
    int CharFromPos(int X, int Y) const override;
    int FirstVisibleLine() const override { return FTopLine; }
    int SelStart() const override { return FSelStart; }
    int SelLength() const override { return FSelLength; }
    void SetSel(int Start, int Length) override;
    void HideCaret() override { ++FCaretHidden; }
    void ShowCaret() override { --FCaretHidden; }
    TRect ClientRect() const override { return {0, 0, FClientWidth, FClientHeight}; }
    TCanvas& Canvas() override { return *FCanvas; }
    TColor ColorToRGB(TColor Color) const override;
    int SystemMajorVersion() const override { return FMajorVersion; }

    // Model controls.
    const std::string& Text() const { return FText; }
    void SetClientSize(int Width, int Height);
    // Scrolls so that Line is the first visible line (clamped to the lines there are).
    void SetTopLine(int Line);
    int CaretHideCount() const { return FCaretHidden; }
    // The canvas the control draws on; by default the recording canvas. Not owned.
    void SetCanvas(TCanvas* Canvas) { FCanvas = Canvas ? Canvas : &FRecording; }
    TRecordingCanvas& Recording() { return FRecording; }
    void SetSystemMajorVersion(int Major) { FMajorVersion = Major; }
    // A platform paint: plain text is "painted", then the control's paint hook runs.
    void Paint(TMemo& Memo);

    int CharWidth() const { return FCharWidth; }
    int LineHeight() const { return FLineHeight; }

private:
    void Layout();

    std::string FText;
    std::vector<int> FLineStart; // first character of each visual line
    std::vector<int> FLineLen;   // its length without the line break
    int FClientWidth, FClientHeight, FCharWidth, FLineHeight;
    int FTopLine = 0;
    int FSelStart = 0, FSelLength = 0;
    int FCaretHidden = 0;
    int FMajorVersion = 6;
    TRecordingCanvas FRecording;
    TCanvas* FCanvas = &FRecording;
};
