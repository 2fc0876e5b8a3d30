#include "Memo.h"

#include "PlatformTexts.h"

#include "OSVersion.h"

int IMemoBackend::SystemMajorVersion() const {
    TOSVersionInfo V;
    return GetOSVersion(V) ? int(V.Major) : -1;
}

TMemo::TMemo(TComponent* Owner, IMemoBackend& Backend)
    : TComponent(Owner), FBackend(Backend), FLines(*this) {}

TMemo::~TMemo() = default;

std::string TMemo::Text() const {
    std::string S(size_t(FBackend.TextLength()) + 1, '\0');
    S.resize(size_t(FBackend.GetText(S.data(), int(S.size()))));
    return S;
}

void TMemo::PaintWindow(TCanvas&) {}

int TMemoLines::Count() const {
    const IMemoBackend& B = Memo.Backend();
    int N = B.LineCount();
    // The last line is not counted when it is empty.
    if (N > 0 && B.LineLength(B.LineIndex(N - 1)) == 0) --N;
    return N;
}

std::string TMemoLines::Get(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError(Format(SListIndexError, std::to_string(Index)));
    const IMemoBackend& B = Memo.Backend();
    const int Start = B.LineIndex(Index);
    return Memo.Text().substr(size_t(Start), size_t(B.LineLength(Start)));
}

// Editing goes by visual lines, as reading does: a line's text is the stretch the control
// reports for it.
void TMemoLines::Put(int Index, std::string_view S) {
    if (Index < 0 || Index >= Count())
        throw EListError(Format(SListIndexError, std::to_string(Index)));
    const IMemoBackend& B = Memo.Backend();
    const int Start = B.LineIndex(Index);
    std::string Text = Memo.Text();
    Text.replace(size_t(Start), size_t(B.LineLength(Start)), S);
    Memo.SetText(Text);
}

void TMemoLines::Insert(int Index, std::string_view S) {
    const int N = Count();
    if (Index < 0 || Index > N) throw EListError(Format(SListIndexError, std::to_string(Index)));
    std::string Text = Memo.Text();
    std::string Line(S);
    if (Index < N) {
        Text.insert(size_t(Memo.Backend().LineIndex(Index)), Line + "\r\n");
    } else {
        if (!Text.empty() && Text.back() != '\n') Text += "\r\n";
        Text += Line;
    }
    Memo.SetText(Text);
}

void TMemoLines::Delete(int Index) {
    if (Index < 0 || Index >= Count())
        throw EListError(Format(SListIndexError, std::to_string(Index)));
    const IMemoBackend& B = Memo.Backend();
    const int Start = B.LineIndex(Index);
    const int Next = B.LineIndex(Index + 1);
    std::string Text = Memo.Text();
    Text.erase(size_t(Start), Next < 0 ? std::string::npos : size_t(Next - Start));
    Memo.SetText(Text);
}

void TMemoLines::Clear() { Memo.SetText(""); }

std::string TMemoLines::GetText() const { return Memo.Text(); }

void TMemoLines::SetText(std::string_view Text) { Memo.SetText(Text); }
