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

void TMemoLines::Put(int Index, std::string_view S) {
    TStringList L(GetText());
    L.Put(Index, S);
    SetText(L.GetText());
}

void TMemoLines::Insert(int Index, std::string_view S) {
    TStringList L(GetText());
    L.Insert(Index, S);
    SetText(L.GetText());
}

void TMemoLines::Delete(int Index) {
    TStringList L(GetText());
    L.Delete(Index);
    SetText(L.GetText());
}

void TMemoLines::Clear() { Memo.SetText(""); }

std::string TMemoLines::GetText() const { return Memo.Text(); }

void TMemoLines::SetText(std::string_view Text) { Memo.SetText(Text); }
