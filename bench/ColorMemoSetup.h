#pragma once

#include <memory>
#include <string>

class QPlainTextEdit;
class TForm;

// The SQL editor as the main window builds it: the Qt edit control placed on Form, a TColorMemo
// on it owned by Form, the window's four colour rules, holding Text.
class TColorMemoSetup {
public:
    TColorMemoSetup(TForm& Form, const std::string& Text);
    ~TColorMemoSetup();
    // The widget that gets the keys and paints.
    QPlainTextEdit* Edit() const;
    // Colour passes since the last call: full (every visible line) and caret-line ones.
    void TakePasses(long& Full, long& CaretLine);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};
