#pragma once

#include <cstddef>
#include <string>

// A deterministic SQL script of about Bytes characters, lines separated by "\n", shaped like
// what people keep in script files: queries over several lines, the operator words, quoted
// identifiers (now and then across a line break), "@" parameters and the odd lone "@",
// comments, single-quoted texts, and long INSERT lines that wrap over many screen lines.
// Double quotes always pair up, so one stray quote flips every region after it.
std::string SqlScript(std::size_t Bytes, unsigned Seed = 1);

// Count statements, then one INSERT of ParagraphBytes characters without a line break, then
// Count more statements.
std::string SqlScriptWithLongParagraph(std::size_t ParagraphBytes, int Count);
