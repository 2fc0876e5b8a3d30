/*
 * Compiles four rules in a temporary collection without a scan host, then hands the memo the
 * complete set in one call.
 */
#include "SqlRules.h"

#include "ColorMemo.h"

void SetSqlColorRules(TColorMemo& Memo) {
    TDrawRules Rules(nullptr);
    auto Add = [&Rules](TKeyDrawingType Type, const char* Keywords, const char* BegEnd,
                        TColor DefKeyColor) {
        TColorRule& R = *Rules.AddRule();
        R.KeyDrawingType = Type;
        R.DefKeyColor = DefKeyColor; // before the lists, which take it when compiled
        R.SetKeywords(TStringList(Keywords));
        R.SetKeyBegEndLst(TStringList(BegEnd));
    };
    // A throwaway rule supplies the class's initial DefKeyColor, 255.
    const TColor DefaultColor = TColorRule(nullptr).DefKeyColor;
    Add(dtKeyShow,
        "SELECT\nFROM\nWHERE\nORDER BY\nGROUP BY\nUNION\nINNER\nOUTER\nJOIN\nINSERT\n"
        "DISTINCT\nHAVING\nSET\nUPDATE\nDELETE",
        "", clBlue);
    // The line splits at its semicolons into begin key ", end key " and colour green, so
    // DefaultColor does not decide this range's colour.
    Add(dtBeginEnd, "", "\";\";green", DefaultColor);
    Add(dtKeyShow, "@", "\";\";green", DefaultColor);
    Add(dtKeyShow, "AND\nOR\nNOT\nIN\nBETWEEN\nIS NULL\nLIKE", "", clNavy);
    Memo.SetColorRules(Rules);
}
