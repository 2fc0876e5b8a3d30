/*
 * Turns each TextOut into a log line with position, text, colour names and styles, read from Font
 * and Brush at the moment of the call. Later changes to them leave earlier lines as they are.
 */
#include "RecordingCanvas.h"

#include <cstdio>

std::string TRecordingCanvas::ColorName(TColor Color) {
    switch (Color) {
    case clBlack: return "clBlack";
    case clRed: return "clRed";
    case clGreen: return "clGreen";
    case clYellow: return "clYellow";
    case clNavy: return "clNavy";
    case clBlue: return "clBlue";
    case clWhite: return "clWhite";
    case clWindow: return "clWindow";
    case clWindowText: return "clWindowText";
    case clBtnFace: return "clBtnFace";
    default: {
        char Buf[16];
        // At least six digits, so 0xC0C0 reads $00C0C0. A negative colour without a name prints as
        // its unsigned value.
        std::snprintf(Buf, sizeof Buf, "$%06X", unsigned(Color));
        return Buf;
    }
    }
}

void TRecordingCanvas::TextOut(int X, int Y, std::string_view Text) {
    std::string L = "TextOut(" + std::to_string(X) + "," + std::to_string(Y) + ") \"";
    L.append(Text);
    L += "\" font=" + ColorName(Font.Color) + " brush=" + ColorName(Brush.Color);
    if (Font.Style & fsBold) L += " bold";
    if (Font.Style & fsItalic) L += " italic";
    if (Font.Style & fsUnderline) L += " underline";
    if (Font.Style & fsStrikeOut) L += " strikeout";
    Log.push_back(std::move(L));
}

// Joins the entries in call order; an empty log gives an empty string.
std::string TRecordingCanvas::LogText() const {
    std::string S;
    for (auto& L : Log) S += L + "\n";
    return S;
}
