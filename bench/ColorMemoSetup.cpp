#include "ColorMemoSetup.h"

#include "ColorMemo.h"
#include "MemoEdit.h"

#include <initializer_list>

namespace {

struct TOwner : TComponent {};

} // namespace

struct TColorMemoSetup::TImpl {
    TOwner Owner;
    TMemoEdit Edit;
    TColorMemo Memo{&Owner, Edit};
};

TColorMemoSetup::TColorMemoSetup(const std::string& Text) : F(std::make_unique<TImpl>()) {
    auto Add = [&](TKeyDrawingType T, std::initializer_list<const char*> Keys,
                   std::initializer_list<const char*> BegEnd, TColor C) {
        TColorRule& R = *F->Memo.ColorRules().AddRule();
        R.KeyDrawingType = T;
        R.DefKeyColor = C;
        for (const char* K : Keys) R.KeywordsLines().Add(K);
        for (const char* L : BegEnd) R.KeyBegEndLines().Add(L);
    };
    Add(dtKeyShow,
        {"SELECT", "FROM", "WHERE", "ORDER BY", "GROUP BY", "UNION", "INNER", "OUTER", "JOIN",
         "INSERT", "DISTINCT", "HAVING", "SET", "UPDATE", "DELETE"},
        {}, clBlue);
    Add(dtBeginEnd, {}, {"\";\";green"}, clRed);
    Add(dtKeyShow, {"@"}, {"\";\";green"}, clRed);
    Add(dtKeyShow, {"AND", "OR", "NOT", "IN", "BETWEEN", "IS NULL", "LIKE"}, {}, clNavy);
    F->Memo.SetText(Text);
}

TColorMemoSetup::~TColorMemoSetup() = default;

QPlainTextEdit* TColorMemoSetup::Edit() const { return &F->Edit; }
