/*
 * Takes ODBC connection strings apart and puts them together again. The password and user checks,
 * the host lookup and the host rotation all read through ParseConnectionString, so they agree on
 * where a value ends, and AppendAttribute writes values in a form that the parser reads back
 * unchanged. OdbcConnectionString parses the alias's part only to check its keys, then appends the
 * login to the text as it was.
 */
#include "ConnectionString.h"

#include "Ascii.h"
#include "DBErrors.h"
#include "Engine.h"
#include "PlatformTexts.h"

#include <algorithm>

namespace {

std::string Trim(std::string_view S) {
    const auto B = S.find_first_not_of(" \t");
    if (B == std::string_view::npos) return {};
    const auto E = S.find_last_not_of(" \t");
    return std::string(S.substr(B, E - B + 1));
}

} // namespace

TConnectionAttributes ParseConnectionString(std::string_view Text) {
    TConnectionAttributes Result;
    size_t I = 0;
    const size_t N = Text.size();
    while (I < N) {
        const size_t Eq = Text.find_first_of("=;", I);
        // No "=" comes before the next ";" or the end. Blank stretches, as in ";;" or after a
        // final ";", are skipped; anything else is an error.
        if (Eq == std::string_view::npos || Text[Eq] == ';') {
            if (!Trim(Text.substr(I, Eq == std::string_view::npos ? N - I : Eq - I)).empty())
                throw EDatabaseError(SConnNoEquals);
            I = Eq == std::string_view::npos ? N : Eq + 1;
            continue;
        }
        // Only the first "=" splits, so "A=b=c" gives the key "A" and the value "b=c".
        std::string Key = Trim(Text.substr(I, Eq - I));
        size_t J = Eq + 1;
        while (J < N && (Text[J] == ' ' || Text[J] == '\t')) ++J;
        std::string Value;
        if (J < N && Text[J] == '{') {
            // For "{a}}b}" the doubled brace adds one "}" and the last one ends the loop, giving
            // "a}b". J is then on the closing brace, and a ";" passed on the way was plain text.
            for (++J;; ++J) {
                if (J >= N) throw EDatabaseError(SConnNoBrace);
                if (Text[J] == '}') {
                    if (J + 1 < N && Text[J + 1] == '}') {
                        Value += '}';
                        ++J;
                        continue;
                    }
                    break;
                }
                Value += Text[J];
            }
            const size_t End = Text.find(';', J + 1);
            if (!Trim(Text.substr(J + 1, (End == std::string_view::npos ? N : End) - J - 1))
                     .empty())
                throw EDatabaseError(SConnTextAfterBrace);
            I = End == std::string_view::npos ? N : End + 1;
        } else {
            const size_t End = Text.find(';', J);
            Value = Trim(Text.substr(J, (End == std::string_view::npos ? N : End) - J));
            I = End == std::string_view::npos ? N : End + 1;
        }
        Result.emplace_back(std::move(Key), std::move(Value));
    }
    return Result;
}

void AppendAttribute(std::string& Text, std::string_view Key, std::string_view Value) {
    if (!Text.empty() && Text.back() != ';') Text += ';';
    Text += Key;
    Text += '=';
    // Braced only where needed: not every driver takes braces off every attribute. A character
    // beyond ASCII is braced too: the driver manager reads a wide string with each unit cut to
    // its low byte, which may then be one of ";={}".
    const bool Ascii = std::none_of(Value.begin(), Value.end(),
                                    [](char C) { return static_cast<unsigned char>(C) >= 0x80; });
    // Edge blanks need braces because an unbraced value is trimmed when read. The empty test comes
    // first since front() and back() need a character.
    const bool Plain = Ascii && Value.find_first_of(";{}=") == std::string_view::npos &&
                       (Value.empty() || (Value.front() != ' ' && Value.back() != ' ' &&
                                          Value.front() != '\t' && Value.back() != '\t'));
    if (Plain) {
        Text += Value;
        return;
    }
    Text += '{';
    for (char C : Value) {
        Text += C;
        if (C == '}') Text += '}';
    }
    Text += '}';
}

bool IsConnectionKey(std::string_view Key, std::initializer_list<const char*> Names) {
    const std::string K = AsciiUpper(Key);
    return std::any_of(Names.begin(), Names.end(), [&](const char* N) { return K == N; });
}

std::string OdbcAliasPart(const TAliasConfig& Alias) {
    const std::string Dsn = Alias.Param("DSN");
    // A DSN takes precedence: the alias's CONNECTION text is then not used.
    if (Dsn.empty()) return Alias.Param("CONNECTION");
    // Names a data source cannot hold, and which would end the attribute.
    if (Dsn.find_first_of("[]{}(),;?*=!@\\") != std::string::npos)
        throw EDatabaseError(SOdbcBadDsn);
    return "DSN=" + Dsn;
}

std::string OdbcConnectionString(const TAliasConfig& Alias, const TLogin* Login) {
    std::string Text = OdbcAliasPart(Alias);
    // Parsing, unlike a text search, tells keys from values: "X={a;PWD=b}" has the one key "X" and
    // passes.
    for (const auto& [Key, Value] : ParseConnectionString(Text)) {
        if (IsConnectionKey(Key, {"PWD", "PASSWORD"}))
            throw EDatabaseError(Format(SOdbcPasswordInAlias, Key));
        if (Login && IsConnectionKey(Key, {"UID", "USER", "USERNAME", "USER NAME"}))
            throw EDatabaseError(Format(SOdbcUserInAlias, Key));
    }
    // The room reserved below covers the worst case: each login character may be a "}" that
    // doubles, and ";UID={}" and ";PWD={}" add 7 characters each, 14 of the 16.
    if (Login) {
        // One allocation, so no copy of the password is left behind in freed memory.
        Text.reserve(Text.size() + 2 * (Login->UserName.size() + Login->Password.size()) + 16);
        // Checked before anything is appended, as a zero character would end the login early where
        // the text is passed zero-terminated.
        if (Login->UserName.find('\0') != std::string::npos ||
            Login->Password.find('\0') != std::string::npos)
            throw EDatabaseError(SOdbcLoginZeroChar);
        AppendAttribute(Text, "UID", Login->UserName);
        AppendAttribute(Text, "PWD", Login->Password);
    }
    return Text;
}

int OdbcServerIndex(const std::string& Text, const std::string& Host) {
    int Found = -1;
    for (const auto& [Key, Value] : ParseConnectionString(Text)) {
        if (!IsConnectionKey(Key, {"SERVER"}) || Value.find(',') == std::string::npos) continue;
        int Index = 0;
        // Empty entries are counted too, so the index matches the positions RotateOdbcServers
        // shifts by.
        for (size_t At = 0;; ++Index) {
            const size_t Comma = Value.find(',', At);
            // After the last comma the length is far too large and substr cuts it to the rest. The
            // port then goes: "h1:5432" becomes "h1" and "[::1]:5432" becomes "::1".
            std::string Entry = Trim(std::string_view(Value).substr(At, Comma - At));
            // "h:p", "[v6]:p", or a bare host (a bare IPv6 address has several colons).
            if (!Entry.empty() && Entry[0] == '[')
                Entry = Entry.substr(1, Entry.find(']') - 1);
            else if (std::count(Entry.begin(), Entry.end(), ':') == 1)
                Entry.resize(Entry.find(':'));
            if (AsciiUpper(Entry) == AsciiUpper(Host)) {
                // Found outlives the attribute, so a host named in two Server lists is ambiguous
                // as well.
                if (Found >= 0) return -1;
                Found = Index;
            }
            if (Comma == std::string::npos) break;
            At = Comma + 1;
        }
    }
    return Found;
}

std::string RotateOdbcServers(const std::string& Text, unsigned Shift) {
    TConnectionAttributes Attributes = ParseConnectionString(Text);
    bool Turned = false;
    for (auto& [Key, Value] : Attributes) {
        if (!IsConnectionKey(Key, {"SERVER"})) continue;
        std::vector<std::string> Hosts;
        for (size_t At = 0;;) {
            const size_t Comma = Value.find(',', At);
            Hosts.push_back(Trim(std::string_view(Value).substr(At, Comma - At)));
            if (Comma == std::string::npos) break;
            At = Comma + 1;
        }
        if (Hosts.size() < 2 || Shift % Hosts.size() == 0) continue;
        // With "a,b,c" and Shift 4, 4 % 3 = 1 moves "b" to the front: "b,c,a".
        std::rotate(Hosts.begin(), Hosts.begin() + long(Shift % Hosts.size()), Hosts.end());
        Value = Hosts[0];
        for (size_t I = 1; I < Hosts.size(); ++I) Value += "," + Hosts[I];
        Turned = true;
    }
    // Rebuilding drops blanks and unneeded braces, so a text with nothing turned is returned
    // untouched.
    if (!Turned) return Text;
    std::string Result;
    for (const auto& [Key, Value] : Attributes) AppendAttribute(Result, Key, Value);
    return Result;
}
