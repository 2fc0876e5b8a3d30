#pragma once

#include <QPlainTextEdit>

#include <string>

// The platform's plain multi-line edit: word wrap at the right edge, no scroll bars, Tab moves
// the focus, Return inserts a line break. Its text reads and writes with CR LF line breaks.
class TPlainMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TPlainMemo(QWidget* Parent = nullptr);

    // UTF-8, lines separated by CR LF, no break added after the last line.
    std::string Text() const;
    // Replaces the whole text in one step (one undo step); CR LF, CR and LF all break lines.
    void SetText(const std::string& Text);
};
