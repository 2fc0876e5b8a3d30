/*
 * Connects a memo control to its edit backend and presents the edit's text as a list of visual
 * lines. The control attaches itself for its whole lifetime, and its input and change hooks pass
 * on to the assigned event handlers. The list stores no text: each operation turns a line index
 * into character positions through the backend, then reads or replaces that range. Indexes
 * therefore hold only until the next edit or re-wrap.
 */
#include "Memo.h"

#include "PlatformTexts.h"

#include "OSVersion.h"

#include <algorithm>

int IMemoBackend::SystemMajorVersion() const {
    TOSVersionInfo V;
    return GetOSVersion(V) ? int(V.Major) : -1;
}

// Reversed or outlying bounds shrink to a valid range: with 5 positions, 3 to 9 gives 2 bytes and
// 4 to 2 gives none.
std::string IMemoBackend::TextBytes(int Start, int End) const {
    Start = std::clamp(Start, 0, TextLength());
    std::string Bytes(size_t(std::clamp(End, Start, TextLength()) - Start), '\0');
    Bytes.resize(size_t(GetTextAt(Start, Bytes.data(), int(Bytes.size()))));
    return Bytes;
}

TMemo::TMemo(TComponent* Owner, IMemoBackend& Backend)
    : TComponent(Owner), FBackend(Backend), FLines(*this) {
    // Attaching comes after the members have their defaults, so edit state taken over during this
    // call is not overwritten.
    FBackend.Attach(this);
}

// The backend is held by reference and must outlive the control, since it is called here.
TMemo::~TMemo() { FBackend.Attach(nullptr); }

void TMemo::PaintWindow(TCanvas&) {}

void TMemo::Change() {
    if (OnChange) OnChange(this);
}

void TMemo::KeyDown(unsigned short& Key, TShift Shift) {
    if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TMemo::KeyUp(unsigned short& Key, TShift Shift) {
    if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TMemo::MouseDown(TMouseButton Button, TShift Shift, int X, int Y) {
    if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TMemo::MouseUp(TMouseButton Button, TShift Shift, int X, int Y) {
    if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TMemo::MouseMove(TShift Shift, int X, int Y) {
    if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

int TMemoLines::Count() const {
    const IMemoBackend& B = Memo.Backend();
    // An empty text has one empty line, so it counts 0.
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
    return B.TextRange(Start, Start + B.LineLength(Start));
}

// Editing goes by visual lines, as reading does: a line's text is the stretch the control
// reports for it.
void TMemoLines::Put(int Index, std::string_view S) {
    if (Index < 0 || Index >= Count())
        throw EListError(Format(SListIndexError, std::to_string(Index)));
    IMemoBackend& B = Memo.Backend();
    const int Start = B.LineIndex(Index);
    // The range stops before the line break, so the following line stays separate.
    B.ReplaceRange(Start, Start + B.LineLength(Start), S);
}

void TMemoLines::Insert(int Index, std::string_view S) {
    const int N = Count();
    if (Index < 0 || Index > N) throw EListError(Format(SListIndexError, std::to_string(Index)));
    IMemoBackend& B = Memo.Backend();
    std::string Line(S);
    if (Index < N) {
        const int At = B.LineIndex(Index);
        B.ReplaceRange(At, At, Line + "\r\n");
    } else {
        // Appending to "a" gives "a", CR LF, "b"; appending to "a", CR LF gives the same text.
        const int End = B.TextLength();
        // A text that ends with a line break already has the empty line to fill.
        if (End > 0 && B.TextBytes(End - 1, End) != "\n") Line.insert(0, "\r\n");
        B.ReplaceRange(End, End, Line);
    }
}

void TMemoLines::Delete(int Index) {
    if (Index < 0 || Index >= Count())
        throw EListError(Format(SListIndexError, std::to_string(Index)));
    IMemoBackend& B = Memo.Backend();
    const int Start = B.LineIndex(Index);
    const int Next = B.LineIndex(Index + 1);
    // Without a following line, Next is -1 and the removal runs to the text's end; the break
    // before the line remains.
    B.ReplaceRange(Start, Next < 0 ? B.TextLength() : Next, "");
}

void TMemoLines::Clear() { Memo.SetText(""); }

std::string TMemoLines::GetText() const { return Memo.Text(); }

void TMemoLines::SetText(std::string_view Text) { Memo.SetText(Text); }
