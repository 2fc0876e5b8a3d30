/*
 * Builds the whole-text operations of a line list on the virtual Count, Get, Insert and Clear, and
 * implements the in-memory list over a vector. Text enters through SplitLines and leaves with CR
 * LF after each line, and Assign copies between lists by that same route.
 */
#include "Strings.h"

#include "Exceptions.h"
#include "PlatformTexts.h"

int TStrings::Add(std::string_view S) {
    const int Index = Count();
    Insert(Index, S);
    return Index;
}

std::string TStrings::GetText() const {
    std::string Text;
    for (int I = 0, N = Count(); I < N; ++I) {
        Text += Get(I);
        Text += "\r\n";
    }
    return Text;
}

void TStrings::SetText(std::string_view Text) {
    // Text is split only after this, so it must not view storage that Clear releases.
    Clear();
    for (auto& Line : SplitLines(Text)) Add(Line);
}

void TStrings::Assign(const TStrings& Source) {
    if (&Source != this) SetText(Source.GetText());
}

std::vector<std::string> TStrings::SplitLines(std::string_view Text) {
    std::vector<std::string> Lines;
    size_t Start = 0;
    const size_t N = Text.size();
    for (size_t I = 0; I < N; ++I) {
        const char C = Text[I];
        if (C != '\r' && C != '\n') continue;
        Lines.emplace_back(Text.substr(Start, I - Start));
        // CR LF counts as one break: "a\r\n\nb" gives "a", "" and "b".
        if (C == '\r' && I + 1 < N && Text[I + 1] == '\n') ++I;
        Start = I + 1;
    }
    // After a final break Start equals N, so no empty line is added.
    if (Start < N) Lines.emplace_back(Text.substr(Start));
    return Lines;
}

static void CheckIndex(int Index, int Limit) {
    if (Index < 0 || Index >= Limit)
        throw EListError(Format(SListIndexError, std::to_string(Index)));
}

std::string TStringList::Get(int Index) const {
    CheckIndex(Index, Count());
    return Items[static_cast<size_t>(Index)];
}

void TStringList::Put(int Index, std::string_view S) {
    CheckIndex(Index, Count());
    Items[static_cast<size_t>(Index)] = S;
}

void TStringList::Insert(int Index, std::string_view S) {
    // One more than Count(), so that Index == Count() appends, also to an empty list.
    CheckIndex(Index, Count() + 1);
    Items.emplace(Items.begin() + Index, S);
}

void TStringList::Delete(int Index) {
    CheckIndex(Index, Count());
    Items.erase(Items.begin() + Index);
}

std::string TStringList::GetText() const {
    size_t Size = 0;
    // The 2 is for CR LF.
    for (auto& L : Items) Size += L.size() + 2;
    std::string Text;
    Text.reserve(Size);
    for (auto& L : Items) {
        Text += L;
        Text += "\r\n";
    }
    return Text;
}
