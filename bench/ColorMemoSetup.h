#pragma once

#include <memory>
#include <string>

class QPlainTextEdit;

// The SQL editor as the main window builds it: the Qt edit control with a TColorMemo on it and
// the editor's four colour rules, holding Text.
class TColorMemoSetup {
public:
    explicit TColorMemoSetup(const std::string& Text);
    ~TColorMemoSetup();
    // The widget that gets the keys and paints; a top-level window until shown in one.
    QPlainTextEdit* Edit() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};
