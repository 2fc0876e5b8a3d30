#include "PlainMemo.h"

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

std::string TPlainMemo::Text() const {
    // toRawText keeps NBSP and friends; only the block and line separators become CR LF.
    const QString Raw = document()->toRawText();
    QString Out;
    Out.reserve(Raw.size() + Raw.size() / 16);
    for (QChar C : Raw) {
        if (C == QChar::ParagraphSeparator || C == QChar::LineSeparator)
            Out += QStringLiteral("\r\n");
        else
            Out += C;
    }
    return Out.toStdString();
}

void TPlainMemo::SetText(const std::string& Text) {
    QString S = QString::fromStdString(Text);
    S.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    QTextCursor Cursor(document());
    Cursor.select(QTextCursor::Document);
    Cursor.insertText(S);
}

void TPlainMemo::LoadFromFile(const std::string& Path) {
    TLoadedText Loaded = LoadTextFile(Path, MaxTextLength);
    if (Loaded.Text != Text()) {
        setUpdatesEnabled(false);
        SetText(Loaded.Text);
        setUpdatesEnabled(true);
    }
    FFileEncoding = Loaded.Encoding;
}

void TPlainMemo::SaveToFile(const std::string& Path, IFileWriter* Writer) const {
    TTextEncoding Used;
    SaveTextFile(Path, EncodeText(Text(), FFileEncoding, Used), Writer);
}
