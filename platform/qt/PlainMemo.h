#pragma once

#include <QPlainTextEdit>

#include "TextFile.h"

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

    // The most characters (a line break counting two) the editor takes; it stays responsive
    // up to here, and a longer text fails with "Text überschreitet Memo-Kapazität".
    static constexpr size_t MaxTextLength = 16 * 1024 * 1024;

    // Loads a script file (see TextFile.h). A text equal to the current one changes nothing;
    // otherwise the whole text is replaced in one step with drawing suspended. The file's
    // encoding is kept for SaveToFile.
    void LoadFromFile(const std::string& Path);
    // Writes the text exactly (no break added), in the encoding it was loaded in when that can
    // hold it, else UTF-8, the system's code page for new texts.
    void SaveToFile(const std::string& Path, IFileWriter* Writer = nullptr) const;

private:
    TTextEncoding FFileEncoding = TTextEncoding::Utf8;
};
