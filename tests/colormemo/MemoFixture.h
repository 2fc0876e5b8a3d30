#pragma once

#include "ColorMemo.h"
#include "ModelMemo.h"
#include "RecordingCanvas.h"
#include "SqlRules.h"

#include <gtest/gtest.h>

#include <string>

// A windowed owner, as a form is.
struct TTestForm : TComponent {
    bool IsWindowed() const override { return true; }
};

// A colour memo on the model edit control: 40 columns by 10 lines of 7x13-pixel cells unless
// given, with a printer that shows the latest pass's runs as marked-up text:
//   "<clBlue k>select</> * <clBlue k>from</> t"
// A run is "<colour[ zN][ k]>text</>"; z is shown when not 0, k marks keyword runs; a line
// break shows as "\n".
struct TMemoFixture {
    explicit TMemoFixture(int Columns = 40, int Lines = 10)
        : Edit(Columns * 7, Lines * 13, 7, 13), Memo(&Form, Edit) {}

    TTestForm Form;
    TModelMemo Edit;
    TColorMemo Memo;

    TColorRule& AddRule(TKeyDrawingType Type, std::initializer_list<const char*> Keywords = {},
                        std::initializer_list<const char*> BegEnd = {},
                        std::initializer_list<const char*> LineEnd = {}) {
        TColorRule& R = *Memo.ColorRules().AddRule();
        R.KeyDrawingType = Type;
        for (auto* K : Keywords) R.KeywordsLines().Add(K);
        for (auto* K : BegEnd) R.KeyBegEndLines().Add(K);
        for (auto* K : LineEnd) R.KeyLineEndLines().Add(K);
        return R;
    }

    // The four rules of the console's SQL editor.
    void SqlRules() { SetSqlColorRules(Memo); }

    // A platform paint; returns the marked-up runs.
    std::string Paint() {
        Last = &Edit.PaintRecording();
        Last->Log.clear();
        Edit.Paint(Memo);
        return MarkedUp();
    }
    // A pass outside a paint: it draws on the window canvas.
    std::string Pass(bool CurrentLineOnly) {
        Last = &Edit.Recording();
        Last->Log.clear();
        Memo.PaintColors(&Memo, CurrentLineOnly);
        return MarkedUp();
    }

    std::string MarkedUp() const {
        const std::string& Text = Edit.Text();
        std::string Out;
        int R = 0;
        const int Runs = Memo.RunCount();
        for (int I = 0; I <= int(Text.size()); ++I) {
            if (R < Runs && Memo.KeyList()[R].StartPos == I) {
                const TKeyDescr& D = Memo.KeyList()[R];
                Out += '<';
                Out += TRecordingCanvas::ColorName(D.Color);
                if (D.ZOrder) {
                    Out += " z";
                    Out += std::to_string(D.ZOrder);
                }
                if (D.IsKeyword) Out += " k";
                Out += ">";
            }
            if (I < int(Text.size()) && Text[size_t(I)] != '\r') Out += Edit.TextRange(I, I + 1);
            if (R < Runs && Memo.KeyList()[R].EndPos == I) {
                Out += "</>";
                ++R;
            }
        }
        return Out;
    }
    // The canvas log of the latest Paint or Pass.
    std::string Log() const { return Last->LogText(); }
    TRecordingCanvas* Last = &Edit.Recording();
};
