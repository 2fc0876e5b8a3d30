#include "StatementText.h"

#include <cctype>
#include <optional>
#include <vector>

namespace {

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f'; }
bool IsWordChar(char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$' ||
           static_cast<unsigned char>(C) >= 0x80;
}

// One reading of the literals, from settings a session can change: PostgreSQL's
// standard_conforming_strings, MySQL's NO_BACKSLASH_ESCAPES and ANSI_QUOTES.
struct TReading {
    bool Backslash;  // a backslash escapes in plain strings ('' and, in MySQL, "" as a string)
    bool AnsiQuotes; // MySQL: "" quotes a name, where a backslash is an ordinary character
};

class TScanner {
public:
    TScanner(std::string_view Sql, TSqlDialect Dialect, TReading Reading)
        : S(Sql), D(Dialect), R(Reading) {}

    TStatementEnd Run() {
        while (I < S.size()) {
            if (S[I] == ';') {
                const size_t End = I;
                ++I;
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
            if (C == '\'') return Quote(C, R.Backslash);
            if (C == '"') return Quote(C, R.Backslash && !R.AnsiQuotes);
            if (C == '`') return Quote('`', false);
            return false;
        case TSqlDialect::SQLite:
            if (C == '\'' || C == '"' || C == '`') return Quote(C, false);
            if (C == '[') return Quote(']', false);
            return false;
        default:
            if (C == '\'') {
                const bool Escapes = AfterWord && (S[I - 1] == 'E' || S[I - 1] == 'e') &&
                                     (I < 2 || !IsWordChar(S[I - 2]));
                return Quote('\'', Escapes || R.Backslash);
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
    TReading R;
    size_t I = 0;
};

} // namespace

TStatementEnd FirstStatement(std::string_view Sql, TSqlDialect Dialect) {
    // Every reading a session could be set to: a text is one statement only when it is one
    // under each, so a setting changed behind the console's back hides no second statement.
    struct TRun {
        TSqlDialect Dialect;
        TReading Reading;
    };
    std::vector<TRun> Runs;
    if (Dialect == TSqlDialect::PostgreSQL || Dialect == TSqlDialect::Unknown)
        for (bool Backslash : {false, true})
            Runs.push_back({TSqlDialect::PostgreSQL, {Backslash, false}});
    if (Dialect == TSqlDialect::MySQL || Dialect == TSqlDialect::Unknown)
        for (bool Backslash : {true, false})
            for (bool Ansi : {false, true}) Runs.push_back({TSqlDialect::MySQL, {Backslash, Ansi}});
    if (Dialect == TSqlDialect::SQLite) Runs.push_back({TSqlDialect::SQLite, {false, false}});
    std::optional<size_t> Length;
    for (const TRun& Run : Runs) {
        const TStatementEnd E = TScanner(Sql, Run.Dialect, Run.Reading).Run();
        if (E.MoreFollows) return {Sql.size(), true};
        // Where the readings disagree, the text goes to the driver whole.
        Length = !Length || *Length == E.Length ? E.Length : Sql.size();
    }
    return {Length.value_or(Sql.size()), false};
}
