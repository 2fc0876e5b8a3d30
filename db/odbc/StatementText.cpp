/*
 * Finds where the first SQL statement ends by walking the text once from left to right and
 * stepping over comments and quoted text, so that a semicolon inside them does not count.
 * FirstStatement runs one scanner for a known dialect, or two and compares them. The skip helpers
 * share the position I: one that returns true has moved it, one that returns false has left it for
 * the next to try.
 */
#include "StatementText.h"

#include <cctype>

namespace {

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f'; }
// Bytes from 0x80 up count as letters, so a UTF-8 name is one word.
bool IsWordChar(char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$' ||
           static_cast<unsigned char>(C) >= 0x80;
}

class TScanner {
public:
    TScanner(std::string_view Sql, TSqlDialect Dialect) : S(Sql), D(Dialect) {}

    TStatementEnd Run() {
        while (I < S.size()) {
            if (S[I] == ';') {
                const size_t End = I;
                ++I;
                // "select 1; -- x" gives {8, false}, "select 1; x" gives {8, true}.
                while (I < S.size()) {
                    if (S[I] == ';' || IsSpace(S[I])) {
                        ++I;
                        continue;
                    }
                    if (!SkipComment()) return {End, true};
                }
                return {End, false};
            }
            if (!SkipComment() && !SkipQuoted()) {
                if (D == TSqlDialect::MySQL && S.compare(I, 2, "*/") == 0)
                    I += 2; // the end of a /*! */ block, which runs as code
                else
                    ++I;
            }
        }
        return {S.size(), false};
    }

private:
    bool At(std::string_view P) const { return S.compare(I, P.size(), P) == 0; }

    bool SkipComment() {
        // MySQL needs a blank, a control character or the end after the dashes: "5--3" is
        // arithmetic there.
        if (At("--") && (D != TSqlDialect::MySQL || I + 2 >= S.size() || IsSpace(S[I + 2]) ||
                         static_cast<unsigned char>(S[I + 2]) < 0x20)) {
            SkipLine();
            return true;
        }
        if (D == TSqlDialect::MySQL && S[I] == '#') {
            SkipLine();
            return true;
        }
        if (!At("/*")) return false;
        if (D == TSqlDialect::MySQL && (At("/*!") || At("/*M!"))) {
            // Only the opener is skipped, so a semicolon inside the block still ends the
            // statement.
            I += At("/*!") ? 3 : 4;
            return true;
        }
        int Depth = 0;
        while (I < S.size()) {
            if (At("/*")) {
                ++Depth;
                I += 2;
            } else if (At("*/")) {
                I += 2;
                if (--Depth == 0 || D != TSqlDialect::PostgreSQL) return true;
            } else {
                ++I;
            }
        }
        return true;
    }

    void SkipLine() {
        while (I < S.size() && S[I] != '\n') ++I;
    }

    bool SkipQuoted() {
        const char C = S[I];
        const bool AfterWord = I > 0 && IsWordChar(S[I - 1]);
        switch (D) {
        case TSqlDialect::MySQL:
            if (C == '\'' || C == '"') return Quote(C, true);
            if (C == '`') return Quote('`', false);
            return false;
        case TSqlDialect::SQLite:
            if (C == '\'' || C == '"' || C == '`') return Quote(C, false);
            if (C == '[') return Quote(']', false);
            return false;
        default:
            if (C == '\'') {
                // The E must stand alone: in "some'" it ends a longer word and backslashes stay
                // plain.
                const bool Escapes = AfterWord && (S[I - 1] == 'E' || S[I - 1] == 'e') &&
                                     (I < 2 || !IsWordChar(S[I - 2]));
                return Quote('\'', Escapes);
            }
            if (C == '"') return Quote('"', false);
            if (C == '$' && !AfterWord) return DollarQuote();
            return false;
        }
    }

    // From an opening character to its closing one, a doubled closing one standing for itself.
    bool Quote(char Close, bool Backslash) {
        ++I;
        while (I < S.size()) {
            if (Backslash && S[I] == '\\') {
                I += 2;
                continue;
            }
            if (S[I] == Close) {
                if (I + 1 < S.size() && S[I + 1] == Close && Close != ']') {
                    I += 2;
                    continue;
                }
                ++I;
                return true;
            }
            ++I;
        }
        // An unclosed quote takes the rest of the text, semicolons included.
        return true;
    }

    bool DollarQuote() {
        size_t J = I + 1;
        while (J < S.size() && S[J] != '$' && IsWordChar(S[J]) &&
               !(J == I + 1 && std::isdigit(static_cast<unsigned char>(S[J]))))
            ++J;
        if (J >= S.size() || S[J] != '$') return false;
        const std::string_view Tag = S.substr(I, J - I + 1);
        const size_t End = S.find(Tag, J + 1);
        I = End == std::string_view::npos ? S.size() : End + Tag.size();
        return true;
    }

    std::string_view S;
    TSqlDialect D;
    size_t I = 0;
};

} // namespace

TStatementEnd FirstStatement(std::string_view Sql, TSqlDialect Dialect) {
    if (Dialect != TSqlDialect::Unknown) return TScanner(Sql, Dialect).Run();
    const TStatementEnd Pg = TScanner(Sql, TSqlDialect::PostgreSQL).Run();
    const TStatementEnd My = TScanner(Sql, TSqlDialect::MySQL).Run();
    // For "select 1 # 2;" PostgreSQL gives 12, but MySQL sees a comment and gives 13, so all 13
    // characters are kept.
    if (Pg.MoreFollows || My.MoreFollows) return {Sql.size(), true};
    // Where the two disagree, the text goes to the driver whole.
    return {Pg.Length == My.Length ? Pg.Length : Sql.size(), false};
}
