#include "ColorMemoSetup.h"

#include "ColorMemo.h"
#include "Form.h"
#include "MemoEdit.h"
#include "SqlRules.h"
#include "Unit_SQLZugriff.h"

namespace {

// Counts the passes the control asks for, so the report can tell a one-line repaint from a
// repaint of the view.
class TCountingMemo : public TColorMemo {
public:
    using TColorMemo::TColorMemo;
    void PaintColors(TObject* Sender, bool CurrentLineOnly) override {
        ++(CurrentLineOnly ? CaretLine : Full);
        TColorMemo::PaintColors(Sender, CurrentLineOnly);
    }
    long Full = 0, CaretLine = 0;
};

} // namespace

struct TColorMemoSetup::TImpl {
    explicit TImpl(TForm& Form) : Edit(new TMemoEdit(&Form)), Memo(&Form, *Edit) {}
    TMemoEdit* Edit; // the form's child
    TCountingMemo Memo;
};

TColorMemoSetup::TColorMemoSetup(TForm& Form, const std::string& Text)
    : F(std::make_unique<TImpl>(Form)) {
    F->Edit->setObjectName(QStringLiteral("MemoSQL"));
    SetSqlColorRules(F->Memo);
    Form.setCentralWidget(F->Edit);
    F->Memo.SetText(Text);
}

TColorMemoSetup::~TColorMemoSetup() = default;

QPlainTextEdit* TColorMemoSetup::Edit() const { return F->Edit; }

void TColorMemoSetup::TakePasses(long& Full, long& CaretLine) {
    Full = F->Memo.Full;
    CaretLine = F->Memo.CaretLine;
    F->Memo.Full = F->Memo.CaretLine = 0;
}
