#pragma once

#include "TextFile.h"

#include <QString>

#include <string>
#include <string_view>

// The text of an edit control (QTextDocument) and the program's text (UTF-8, CR LF breaks),
// converted so that every character survives: the document would turn U+2029, U+FDD0 and
// U+FDD1 into block boundaries and show U+2028 as a line break, so each of them is held as a
// stand-in character of the private use area and given back on reading. Only real block
// boundaries become CR LF. A byte-order mark is an ordinary character.

// UTF-8 (a byte that starts no valid sequence taken as Windows-1252) to the document's form:
// CR LF, CR and LF become "\n", the four characters above their stand-ins.
QString ToEditText(std::string_view Utf8);
// The document's raw text (QTextDocument::toRawText or a block's text) back to UTF-8: block
// separators (U+2029 and "\n") become CR LF, stand-ins their characters.
std::string FromEditText(QStringView Raw);
// Whether the text holds a stand-in character itself, which the document cannot keep apart
// from the characters it stands for.
bool HoldsStandIn(std::string_view Utf8);
// The character a stand-in stands for, or the character itself.
char32_t FromStandIn(char32_t C);

// A script file as an edit control takes it: LoadTextFile, then, when the text holds a
// character the document cannot keep (a stand-in), the same bytes read as Windows-1252, so
// that it saves back byte for byte.
TLoadedText LoadEditFile(const std::string& Path, size_t MaxChars);
