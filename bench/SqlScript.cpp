/*
 * Builds SQL-like text by appending randomly chosen statements and comments to one string. Both
 * public functions create a generator and pass it by reference, with the string, to Paragraph,
 * which picks the kind of statement and lets a helper write it. Each random draw advances the
 * shared state, so the order of draws is part of the result: one draw more or less, or a longer
 * word table, changes the text that follows. The statements imitate the look of SQL and need not
 * be valid.
 */
#include "SqlScript.h"

#include <cstdint>
#include <string_view>

namespace {

// Its own generator, so the script is the same on every library and machine.
struct TRandom {
    std::uint64_t State;
    // The state must not be 0, since the shifts in Below would keep it there for good. A 32-bit
    // seed leaves the upper half of the constant untouched, so no seed can produce 0.
    explicit TRandom(unsigned Seed) : State(0x9E3779B97F4A7C15ull ^ Seed) {}
    // Returns 0 to N - 1; N must not be 0.
    unsigned Below(unsigned N) {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return unsigned(State % N);
    }
    template <size_t N> std::string_view Pick(const std::string_view (&From)[N]) {
        return From[Below(N)];
    }
};

// A quoted name carries both its quotes within one entry, here and in the other tables, so picking
// whole entries keeps the quotes paired.
constexpr std::string_view Tables[] = {"accounts",  "orders",   "order_items",
                                       "customers", "invoices", "\"Lager Bestand\"",
                                       "products",  "log"};
constexpr std::string_view Columns[] = {"id",      "name",          "total",  "status",
                                        "created", "\"Kunden Nr\"", "amount", "flag",
                                        "qty",     "price",         "remark", "\"Straße\""};
constexpr std::string_view Texts[] = {
    "'open'",       "'held'", "'Müller'",           "'a \"quoted\" word'",
    "'2026-12-16'", "'x'",    "'select from where'"};
constexpr std::string_view Comments[] = {"-- monthly totals per customer, see the report folder",
                                         "-- TODO: the flag column is null for imported rows",
                                         "-- keep in step with the nightly export",
                                         "/* older variant kept for reference */"};

void Query(TRandom& R, std::string& S) {
    S += "select ";
    if (R.Below(4) == 0) S += "distinct ";
    // Two to six columns; the same one may come up twice.
    const unsigned N = 2 + R.Below(5);
    for (unsigned I = 0; I < N; ++I) {
        if (I) S += ", ";
        S += "a.";
        S += R.Pick(Columns);
    }
    S += "\nfrom ";
    S += R.Pick(Tables);
    S += " a inner join ";
    S += R.Pick(Tables);
    S += " b on b.id = a.";
    S += R.Pick(Columns);
    S += "\nwhere a.";
    S += R.Pick(Columns);
    S += " in (";
    S += R.Pick(Texts);
    S += ", ";
    S += R.Pick(Texts);
    S += ") and b.";
    S += R.Pick(Columns);
    S += " between @lo and @hi";
    if (R.Below(2)) {
        S += " or a.";
        S += R.Pick(Columns);
        S += " is null and not b.";
        S += R.Pick(Columns);
        S += " like 'M%'";
    }
    if (R.Below(3) == 0) {
        S += "\ngroup by a.";
        S += R.Pick(Columns);
        S += " having count(*) > 1";
    }
    if (R.Below(2)) {
        S += "\norder by a.";
        S += R.Pick(Columns);
    }
    S += ";\n";
}

void Update(TRandom& R, std::string& S) {
    S += "update ";
    S += R.Pick(Tables);
    S += " set ";
    S += R.Pick(Columns);
    S += " = @value, ";
    S += R.Pick(Columns);
    S += " = ";
    S += R.Pick(Texts);
    S += "\nwhere id = @id and ";
    S += R.Pick(Columns);
    // A lone "@": the highlighter pattern in TypingBench matches it, but not the one in "@id",
    // where a letter follows.
    S += " <> @ ";
    S += "and not deleted;\n";
}

// One INSERT with many value rows on a single line: hundreds to thousands of characters.
void LongInsert(TRandom& R, std::string& S, size_t AtLeast) {
    S += "insert into ";
    S += R.Pick(Tables);
    S += " (id, \"Kunden Nr\", remark, amount) values ";
    // Measured from here, so the statement's head does not count towards AtLeast. The test runs
    // before each row, so the rows overshoot by less than one row.
    const size_t Start = S.size();
    for (unsigned I = 0; S.size() - Start < AtLeast; ++I) {
        if (I) S += ", ";
        S += '(';
        S += std::to_string(R.Below(100000));
        S += ", \"K";
        S += std::to_string(R.Below(1000));
        S += "\", ";
        S += R.Pick(Texts);
        S += ", ";
        S += std::to_string(R.Below(10000));
        S += ".";
        S += std::to_string(R.Below(100));
        S += ')';
    }
    S += ";\n";
}

// Of ten equally likely draws, one gives a comment, one a long INSERT, two an UPDATE, one a quoted
// region over two lines, and five a query.
void Paragraph(TRandom& R, std::string& S) {
    switch (R.Below(10)) {
    case 0:
        S += R.Pick(Comments);
        S += '\n';
        break;
    case 1: LongInsert(R, S, 300 + R.Below(2500)); break;
    case 2:
    case 3: Update(R, S); break;
    case 4:
        // A quoted identifier broken over two lines: a region that spans a line break.
        S += "comment on table ";
        S += R.Pick(Tables);
        S += " is \"kept for the\nyearly audit\";\n";
        break;
    default: Query(R, S); break;
    }
    if (R.Below(4) == 0) S += '\n';
}

} // namespace

std::string SqlScript(std::size_t Bytes, unsigned Seed) {
    TRandom R(Seed);
    std::string S;
    // The last paragraph may pass Bytes. The longest is an INSERT with up to 2799 characters asked
    // for, which fits the extra 4096.
    S.reserve(Bytes + 4096);
    // Whole statements only (a few KB over), so no quote is left open.
    while (S.size() < Bytes) Paragraph(R, S);
    return S;
}

std::string SqlScriptWithLongParagraph(std::size_t ParagraphBytes, int Count) {
    TRandom R(7);
    std::string S;
    // Captures the generator by reference, so the second call continues the sequence and writes
    // different paragraphs from the first.
    auto Lines = [&] {
        for (int I = 0; I < Count; ++I) Paragraph(R, S);
    };
    Lines();
    LongInsert(R, S, ParagraphBytes);
    Lines();
    return S;
}
