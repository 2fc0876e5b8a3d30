#include "StatementText.h"

#include "Ascii.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f'; }
// Bytes from 0x80 up count as letters, so a UTF-8 name is one word.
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

// Where a ";" ends an inner statement of a compound body rather than the text's statement.
//  SQLite: CREATE [TEMP] TRIGGER ... BEGIN ...; END, by SQLite's own rule for a complete
//  statement (sqlite3_complete: a trigger ends at an END that follows a ";").
//  MySQL: a stored program's BEGIN ... END blocks (and MariaDB's BEGIN NOT ATOMIC), a BEGIN
//  counted only where a statement starts, so a column named begin opens nothing; CASE ... END
//  and END IF, END LOOP and the like are told apart. Where the count is unsure it ends early,
//  and the text is refused rather than let through.
class TBody {
public:
    explicit TBody(TSqlDialect D) : D(D) {}

    // A ";" outside quotes and comments; true when it ends the statement.
    bool Semicolon() {
        Prev = ";";
        if (D == TSqlDialect::SQLite) {
            State = Next(State, 0);
            return State == 1;
        }
        return Blocks.empty();
    }
    // A word outside quotes and comments; NextWord is the word after it, if any.
    void Word(std::string_view W, std::string_view NextWord) {
        const std::string U = AsciiUpper(W);
        if (D == TSqlDialect::SQLite) {
            const int Token = U == "EXPLAIN"                    ? 3
                              : U == "CREATE"                   ? 4
                              : U == "TEMP" || U == "TEMPORARY" ? 5
                              : U == "TRIGGER"                  ? 6
                              : U == "END"                      ? 7
                                                                : 2;
            State = Next(State, Token);
            return;
        }
        if (D != TSqlDialect::MySQL) return;
        if (Leading.size() < 8) Leading.push_back(U);
        if (Leading.size() == 3 && Leading[0] == "BEGIN" && Leading[1] == "NOT" &&
            Leading[2] == "ATOMIC" && Blocks.empty() && !BodySeen) {
            Blocks.push_back('B');
            BodySeen = true;
        } else if (U == "BEGIN") {
            static const char* const Starts[] = {
                ";",      ":",     "THEN",  "ELSE",         "DO",        "LOOP",
                "REPEAT", "BEGIN", "FOUND", "SQLEXCEPTION", "SQLWARNING"};
            const bool AtStart =
                std::find(std::begin(Starts), std::end(Starts), Prev) != std::end(Starts);
            if ((Blocks.empty() && !BodySeen && Routine()) || (!Blocks.empty() && AtStart)) {
                Blocks.push_back('B');
                BodySeen = true;
            }
        } else if (U == "CASE" && !Blocks.empty()) {
            if (EndCase)
                EndCase = false;
            else
                Blocks.push_back('C');
        } else if (U == "END" && !Blocks.empty()) {
            const std::string N = AsciiUpper(NextWord);
            if (N == "CASE") {
                EndCase = true;
                Blocks.pop_back();
            } else if (N != "IF" && N != "LOOP" && N != "WHILE" && N != "REPEAT" && N != "FOR") {
                Blocks.pop_back();
            }
        }
        Prev = U;
    }
    // Anything else outside comments: a quoted text, a number's sign, punctuation.
    void Other(char C) {
        if (D == TSqlDialect::SQLite) State = Next(State, 2);
        Prev = C == ':' ? ":" : "";
        if (D == TSqlDialect::MySQL && C == '(' && Leading.size() < 8) Leading.push_back("(");
    }

private:
    // sqlite3_complete's transitions; tokens: ; (0), other (2), EXPLAIN, CREATE, TEMP, TRIGGER,
    // END (3 to 7). State 1: a statement just ended.
    static int Next(int State, int Token) {
        static const int T[8][8] = {{1, 0, 2, 3, 4, 2, 2, 2}, {1, 1, 2, 3, 4, 2, 2, 2},
                                    {1, 2, 2, 2, 2, 2, 2, 2}, {1, 3, 3, 2, 4, 2, 2, 2},
                                    {1, 4, 2, 2, 2, 4, 5, 2}, {6, 5, 5, 5, 5, 5, 5, 5},
                                    {6, 6, 5, 5, 5, 5, 5, 7}, {1, 7, 5, 5, 5, 5, 5, 5}};
        return T[State][Token];
    }

    // CREATE [OR REPLACE] [DEFINER = user] [AGGREGATE] PROCEDURE | FUNCTION | TRIGGER | EVENT
    bool Routine() const {
        if (Leading.empty() || Leading[0] != "CREATE") return false;
        bool Definer = false;
        for (size_t K = 1; K < Leading.size(); ++K) {
            const std::string& W = Leading[K];
            if (W == "PROCEDURE" || W == "FUNCTION" || W == "TRIGGER" || W == "EVENT") return true;
            if (W == "DEFINER")
                Definer = true;
            else if (W != "OR" && W != "REPLACE" && W != "AGGREGATE" && !Definer)
                return false;
            if (W == "(") return false;
        }
        return false;
    }

    TSqlDialect D;
    int State = 0;
    std::vector<std::string> Leading; // the statement's first words, "(" for a parenthesis
    std::vector<char> Blocks;         // open BEGIN (B) and CASE (C)
    std::string Prev = ";";           // the word, ";" or ":" before the current token
    bool BodySeen = false;
    bool EndCase = false;
};

class TScanner {
public:
    TScanner(std::string_view Sql, TSqlDialect Dialect, TReading Reading)
        : S(Sql), D(Dialect), R(Reading) {}

    TStatementEnd Run() {
        while (I < S.size()) {
            if (S[I] == ';' && !Body.Semicolon()) {
                Compound = true;
                ++I;
                continue;
            }
            if (S[I] == ';') {
                const size_t End = I;
                ++I;
                while (I < S.size()) {
                    if (S[I] == ';' || IsSpace(S[I])) {
                        ++I;
                        continue;
                    }
                    if (!SkipComment()) return {End, true, Compound, Returning};
                }
                return {End, false, Compound, Returning};
            }
            if (SkipComment()) continue;
            // A word; "$" starts none (PostgreSQL's $tag$ quotes).
            if (IsWordChar(S[I]) && S[I] != '$' && !(I > 0 && IsWordChar(S[I - 1]))) {
                const size_t B = I;
                while (I < S.size() && IsWordChar(S[I])) ++I;
                const size_t After = I;
                const std::string_view Word = S.substr(B, After - B);
                if (Word.size() == 9 && AsciiUpper(Word) == "RETURNING") Returning = true;
                Body.Word(Word, PeekWord());
                I = After;
                continue;
            }
            const char C = S[I];
            if (SkipQuoted()) {
                Body.Other('\'');
                continue;
            }
            if (D == TSqlDialect::MySQL && S.compare(I, 2, "*/") == 0)
                I += 2; // the end of a /*! */ block, which runs as code
            else
                ++I;
            if (!IsSpace(C)) Body.Other(C);
        }
        return {S.size(), false, Compound, Returning};
    }

private:
    bool At(std::string_view P) const { return S.compare(I, P.size(), P) == 0; }

    // The word after blanks and comments from here, or empty; the position is kept.
    std::string_view PeekWord() {
        const size_t Keep = I;
        while (I < S.size() && (IsSpace(S[I]) || SkipComment())) {
            if (I < S.size() && IsSpace(S[I])) ++I;
        }
        const size_t B = I;
        while (I < S.size() && IsWordChar(S[I])) ++I;
        const std::string_view W = S.substr(B, I - B);
        I = Keep;
        return W;
    }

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
    TReading R;
    TBody Body{D};
    bool Compound = false;
    bool Returning = false;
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
    bool Compound = false, Returning = false;
    for (const TRun& Run : Runs) {
        const TStatementEnd E = TScanner(Sql, Run.Dialect, Run.Reading).Run();
        if (E.MoreFollows) return {Sql.size(), true, E.Compound, E.Returning};
        // Where the readings disagree, the text goes to the driver whole.
        Length = !Length || *Length == E.Length ? E.Length : Sql.size();
        Compound = Compound || E.Compound;
        Returning = Returning || E.Returning;
    }
    return {Length.value_or(Sql.size()), false, Compound, Returning};
}
