/*
 * Classifies a statement by its leading words alone, without parsing the rest.
 * TransactionControlOf draws words from a TWords reader and matches them against the verbs that
 * open or end a transaction, while LeadingWord hands back just the first one. The reader only
 * moves forward, so the order of Next calls decides which word each caller sees.
 */
#include "TransactionControl.h"

#include "Ascii.h"

#include <cctype>
#include <string>

namespace {

// The words of Sql from its start, upper case; an empty word once something else comes.
class TWords {
public:
    explicit TWords(std::string_view Sql) : S(Sql) {}

    std::string Next() {
        // On a digit, quote or bracket the position stays put, so later calls return an empty word
        // as well.
        Skip();
        size_t E = I;
        while (E < S.size() && (std::isalpha(static_cast<unsigned char>(S[E])) || S[E] == '_')) ++E;
        std::string W = AsciiUpper(std::string(S.substr(I, E - I)));
        I = E;
        return W;
    }

private:
    void Skip() {
        while (I < S.size()) {
            const char C = S[I];
            if (std::isspace(static_cast<unsigned char>(C)) || C == ';') {
                ++I;
            } else if (C == '#' || S.substr(I, 2) == "--") {
                const size_t E = S.find('\n', I);
                I = E == std::string_view::npos ? S.size() : E + 1;
            } else if (S.substr(I, 2) == "/*") {
                const size_t E = S.find("*/", I + 2);
                I = E == std::string_view::npos ? S.size() : E + 2;
            } else {
                return;
            }
        }
    }

    std::string_view S;
    size_t I = 0;
};

} // namespace

TTransactionControl TransactionControlOf(std::string_view Sql) {
    using T = TTransactionControl;
    TWords W(Sql);
    const std::string First = W.Next(), Second = W.Next();
    // The word after an optional WORK or TRANSACTION.
    auto After = [&] {
        return Second == "WORK" || Second == "TRANSACTION" || Second == "TRAN" ? W.Next() : Second;
    };
    if (First == "BEGIN") return Second == "NOT" ? T::None : T::Begin;
    if (First == "START") return Second == "TRANSACTION" ? T::Begin : T::None;
    if (First == "PREPARE") return Second == "TRANSACTION" ? T::Commit : T::None;
    if (First == "COMMIT" || First == "END") return After() == "PREPARED" ? T::None : T::Commit;
    if (First == "ROLLBACK" || First == "ABORT") {
        // Kept in a variable because After may consume a word: a second call would read further
        // on.
        const std::string Next = After();
        return Next == "TO" || Next == "PREPARED" ? T::None : T::Rollback;
    }
    return T::None;
}

std::string LeadingWord(std::string_view Sql) { return TWords(Sql).Next(); }
