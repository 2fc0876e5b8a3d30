#pragma once

#include "Canvas.h"

#include <string>
#include <vector>

// A canvas with fixed cell metrics that records each TextOut as one readable line:
//   TextOut(14,13) "select" font=clBlue brush=clWindow
// with " underline" (and other styles) appended when set.
class TRecordingCanvas : public TCanvas {
public:
    TRecordingCanvas(int CharWidth, int LineHeight)
        : FCharWidth(CharWidth), FLineHeight(LineHeight) {}

    void TextOut(int X, int Y, std::string_view Text) override;
    int TextWidth(std::string_view Text) override { return int(Text.size()) * FCharWidth; }
    TTextMetric GetTextMetrics() override { return {FLineHeight, FLineHeight - 3, FCharWidth}; }
    // Records every TextOut whatever the clip: the log shows what a caller skipped.
    TRect ClipRect() override { return Clip; }
    TRect Clip = TCanvas::ClipRect();

    std::vector<std::string> Log;
    std::string LogText() const; // the lines, each ending with "\n"

    static std::string ColorName(TColor Color);

private:
    int FCharWidth, FLineHeight;
};
