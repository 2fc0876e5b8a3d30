/*
 * Converts between the document's raw text and the program's form of it on reading and writing,
 * and carries a loaded file's encoding over to later saves.
 */
#include "PlainMemo.h"

#include "EditText.h"
#include "Exceptions.h"
#include "PlatformTexts.h"

#include <QTextCursor>
#include <QTextDocument>

TPlainMemo::TPlainMemo(QWidget* Parent) : QPlainTextEdit(Parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

std::string TPlainMemo::Text() const { return FromEditText(document()->toRawText()); }

void TPlainMemo::SetText(const std::string& Text) {
    // Inserting through a cursor keeps the undo history, which setPlainText would clear.
    QTextCursor Cursor(document());
    Cursor.select(QTextCursor::Document);
    Cursor.insertText(ToEditText(Text));
}

void TPlainMemo::LoadFromFile(const std::string& Path) {
    TLoadedText Loaded = LoadEditFile(Path, MaxTextLength);
    if (Loaded.Text != Text()) {
        setUpdatesEnabled(false);
        SetText(Loaded.Text);
        setUpdatesEnabled(true);
    }
    // Taken over even when the text was equal, since the same text can come in another encoding.
    FFileEncoding = Loaded.Encoding;
}

void TPlainMemo::SaveToFile(const std::string& Path, IFileWriter* Writer) const {
    TTextEncoding Used;
    SaveTextFile(Path, EncodeText(Text(), FFileEncoding, Used), Writer);
}
