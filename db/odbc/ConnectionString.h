#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ODBC connection strings: "key=value;key={value}" with a braced value ending at the first "}"
// that is not doubled ("}}" stands for "}").

using TConnectionAttributes = std::vector<std::pair<std::string, std::string>>;

// The attributes in order, keys as written, braces removed. A malformed text (an unterminated
// brace, a key without "=") throws EDatabaseError naming the problem, never the text.
TConnectionAttributes ParseConnectionString(std::string_view Text);

// Appends ";Key=Value" (no leading ";" on an empty string), Value braced and escaped when it
// holds a character that could end the attribute or start another, or edge blanks.
void AppendAttribute(std::string& Text, std::string_view Key, std::string_view Value);
