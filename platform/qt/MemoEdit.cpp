#include "MemoEdit.h"

#include "Application.h"
#include "EditCaret.h"
#include "EditText.h"
#include "InputMap.h"
#include "LineLayout.h"
#include "ScreenCursor.h"
#include "ScreenRows.h"

#include <QBackingStore>
#include <QCursor>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

// --- the canvas font of a Qt font ---------------------------------------------------------------

namespace {

// The canvas font that stands for a Qt font (its colour aside).
TFont FontOf(const QFont& F) {
    TFont T;
    T.Name = F.family().toStdString();
    T.Height = -QFontInfo(F).pixelSize();
    T.Style = (F.bold() ? fsBold : 0u) | (F.italic() ? fsItalic : 0u) |
              (F.underline() ? fsUnderline : 0u) | (F.strikeOut() ? fsStrikeOut : 0u);
    return T;
}

} // namespace

// --- construction, the attached control, properties, fonts and colours ---------------------------

TMemoEdit::TMemoEdit(QWidget* Parent) : QPlainTextEdit(Parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setCursorWidth(0);
    viewport()->setMouseTracking(true);
    QFont F = font();
    F.setHintingPreference(QFont::PreferFullHinting);
    setFont(F);
    FEditFont = FontOf(font());
    (void)ScreenCursor(1);
    connect(document(), &QTextDocument::contentsChange, this, &TMemoEdit::ContentsChange);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (FControl) Hook([this] { FControl->Change(); });
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        KeepCaretLineShaped();
        FCaret.Restart(cursorRect());
    });
    // Every vertical scroll counts as a scroll message: the wheel, and the caret moving out of
    // view (typing, paging, clicking), since the edit has no scroll bars to click. Qt reports
    // them all here, after the view has moved and before the repaint; the hidden scroll bar's
    // own signal misses the scrolls that follow the caret.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int Dy) {
        if (Dy == 0) return;
        // The view has moved its pixels (or will repaint them all): what each row shows moves
        // with them.
        FShown.Scrolled(Dy, ScreenRows(), RowRectOf(), viewport()->rect());
        if (FControl && !FSyncing && !FLines.Announcing()) Hook([this] { FControl->WMVScroll(); });
    });
    FLines.MarkAllDirty();
}

TMemoEdit::~TMemoEdit() {
    if (FControl) FControl->Loading = true; // no hook from the dying document
    disconnect(document(), nullptr, this, nullptr);
}

template <class F> void TMemoEdit::Hook(F&& Fn) {
    TApplication* App = TApplication::Instance();
    Q_ASSERT_X(App, "TMemoEdit", "an edit's hooks need the application object");
    App->Guard(std::forward<F>(Fn));
}

void TMemoEdit::Attach(TMemo* Control) {
    FControl = Control;
    if (!Control) return;
    // The control starts with what the widget has.
    Control->TakeEditState(FEditFont, isEnabled(), !tabChangesFocus());
}

void TMemoEdit::PropertiesChanged(const TMemo& C) {
    const QFont F = CanvasFont(C.Font());
    if (F != font()) setFont(F);
    QPalette P = palette();
    P.setColor(QPalette::Base, ToQColor(C.Color()));
    P.setColor(QPalette::Text, ToQColor(C.Font().Color));
    setPalette(P);
    setEnabled(C.Enabled());
    if (C.Visible() == isHidden()) setVisible(C.Visible());
    setTabChangesFocus(!C.WantTabs());
    if (C.Cursor() == 0)
        viewport()->setCursor(Qt::IBeamCursor);
    else if (const QCursor* Cur = ScreenCursor(C.Cursor()))
        viewport()->setCursor(*Cur);
    else
        viewport()->setCursor(Qt::ArrowCursor);
}

int TMemoEdit::ParentCursor() const {
    // The parent's cursor in the table's terms: only the hand has an entry of its own.
    const QWidget* P = parentWidget();
    const QCursor* Hand = ScreenCursor(1);
    if (P && Hand && P->cursor().shape() == Qt::BitmapCursor &&
        P->cursor().bitmap().cacheKey() == Hand->bitmap().cacheKey())
        return 1;
    return 0;
}

QFont TMemoEdit::CanvasFont(const TFont& T) const {
    QFont F = font();
    if (T.Name != F.family().toStdString()) F.setFamily(QString::fromStdString(T.Name));
    if (T.Height < 0 && -T.Height != QFontInfo(F).pixelSize()) F.setPixelSize(-T.Height);
    if (T.Height > 0) F.setPixelSize(T.Height);
    F.setBold(T.Style & fsBold);
    F.setItalic(T.Style & fsItalic);
    F.setUnderline(T.Style & fsUnderline);
    F.setStrikeOut(T.Style & fsStrikeOut);
    F.setHintingPreference(QFont::PreferFullHinting);
    return F;
}

QColor TMemoEdit::ToQColor(TColor C) const {
    const TColor V = ColorToRGB(C);
    return QColor(V & 0xFF, (V >> 8) & 0xFF, (V >> 16) & 0xFF);
}

TColor TMemoEdit::ColorToRGB(TColor C) const {
    if (C >= 0) return C;
    QColor Q;
    switch (C) {
    case clWindow: Q = palette().color(QPalette::Base); break;
    case clWindowText: Q = palette().color(QPalette::Text); break;
    case clBtnFace: Q = palette().color(QPalette::Button); break;
    default: Q = Qt::black;
    }
    return TColor(Q.red() | (Q.green() << 8) | (Q.blue() << 16));
}

int TMemoEdit::ScrollValue() const { return verticalScrollBar()->value(); }

int TMemoEdit::TextLeft() const {
    return int(std::lround(contentOffset().x() + document()->documentMargin()));
}

// --- text services: edits, load, save (positions and snapshot: TextMirror) -----------------------

void TMemoEdit::ContentsChange(int Position, int Removed, int Added) {
    if (FText.Changed(Position, Removed, Added))
        FLines.Changed(Position, Added);
    else
        FLines.MarkAllDirty();
}

void TMemoEdit::PrepareEdit() {
    const QTextCursor C = textCursor();
    FLines.PrepareEdit(C.selectionStart(), C.selectionEnd());
}

void TMemoEdit::SetText(std::string_view Text) {
    FLines.PrepareEdit(-1, -1);
    QTextCursor C(document());
    C.select(QTextCursor::Document);
    C.insertText(ToEditText(Text));
}

void TMemoEdit::ReplaceRange(int Start, int End, std::string_view Utf8) {
    QTextCursor C(document());
    const int QStart = ToQt(Start), QEnd = std::max(QStart, ToQt(End));
    FLines.PrepareEdit(QStart, QEnd);
    C.setPosition(QStart);
    C.setPosition(QEnd, QTextCursor::KeepAnchor);
    C.insertText(ToEditText(Utf8));
    setTextCursor(C);
}

void TMemoEdit::LoadFromFile(const std::string& Path) {
    TLoadedText Loaded = LoadEditFile(Path, MaxTextLength);
    if (Loaded.Text != Text()) {
        const bool WasLoading = FControl && FControl->Loading;
        if (FControl) FControl->Loading = true;
        setUpdatesEnabled(false);
        struct TRestore {
            TMemoEdit& E;
            bool WasLoading;
            ~TRestore() {
                E.setUpdatesEnabled(true);
                if (E.FControl) E.FControl->Loading = WasLoading;
            }
        } Restore{*this, WasLoading};
        // A loaded file shows from its start, caret there, as a freshly opened one does; the
        // insertion would leave both at the end, which needs the whole text laid out. No scroll
        // hook runs in between: the repaint after the load runs the colour pass.
        FSyncing = true;
        SetText(Loaded.Text);
        QTextCursor C = textCursor();
        C.setPosition(0);
        setTextCursor(C);
        // The mirror's gap follows the caret, so that the first keystroke moves no bytes.
        FText.MoveGap(0);
        FSyncing = false;
    }
    FFileEncoding = Loaded.Encoding;
}

void TMemoEdit::SaveToFile(const std::string& Path, IFileWriter* Writer) const {
    TTextEncoding Used;
    SaveTextFile(Path, EncodeText(Text(), FFileEncoding, Used), Writer);
}

// --- line and geometry services (LineLayout, EditGeometry) ---------------------------------------

int TMemoEdit::LineCount() const { return FLines.LineCount(); }
// The line services settle the screen first, as the geometry does: a pass finds it laid out.
int TMemoEdit::LineIndex(int Line) const { return FGeometry.Settle(), FLines.LineIndex(Line); }
int TMemoEdit::LineLength(int CharIndex) const {
    return FGeometry.Settle(), FLines.LineLength(CharIndex);
}
int TMemoEdit::LineFromChar(int CharIndex) const {
    return FGeometry.Settle(), FLines.LineFromChar(CharIndex);
}
int TMemoEdit::FirstVisibleLine() const { return FGeometry.FirstVisibleLine(); }
int TMemoEdit::LineTop(int Line) const { return FGeometry.LineTop(Line); }
TSmallPoint TMemoEdit::PosFromChar(int CharIndex) const { return FGeometry.PosFromChar(CharIndex); }
TCharPoint TMemoEdit::CharFromPoint(int X, int Y) const { return FGeometry.CharFromPoint(X, Y); }

void TMemoEdit::ScrollToLine(int Line) {
    // Lines as numbered now: the scroll bar counts them so, and stops a page short of the end.
    Line = std::min(Line, std::max(1, document()->lineCount()) - 1);
    FSyncing = true;
    verticalScrollBar()->setValue(std::max(Line, 0));
    FSyncing = false;
}

// --- selection, the caret (EditCaret), the caret line's shaped glyphs ----------------------------

int TMemoEdit::SelStart() const { return ToWin(textCursor().selectionStart()); }

int TMemoEdit::SelLength() const {
    const QTextCursor C = textCursor();
    return ToWin(C.selectionEnd()) - ToWin(C.selectionStart());
}

void TMemoEdit::SetSel(int Start, int Length) {
    const int QStart = ToQt(Start);
    const int QEnd = ToQt(ToWin(QStart) + std::max(Length, 0));
    QTextCursor C = textCursor();
    C.setPosition(QStart);
    C.setPosition(std::max(QStart, QEnd), QTextCursor::KeepAnchor);
    setTextCursor(C);
}

// The caret's block is laid out again on every keystroke, then measured for the caret, painted
// and overdrawn, and the repaint reaches a pixel into the blocks above and below: these layouts
// keep their shaped glyphs, so that each line is shaped once, not at every step. The blocks
// kept before are let go with their glyphs.
void TMemoEdit::KeepCaretLineShaped() {
    const QTextBlock Caret = textCursor().block();
    const QTextBlock Now[] = {Caret.previous(), Caret, Caret.next()};
    const auto Same = [&] {
        for (size_t K = 0; K < FShaped.size(); ++K)
            if (Now[K].isValid() != !FShaped[K].isNull() ||
                (Now[K].isValid() && (FShaped[K].block() != Now[K] ||
                                      !Now[K].layout()->cacheEnabled())))
                return false;
        return FShaped.size() == 3;
    };
    if (Same()) return;
    for (const QTextCursor& C : FShaped) {
        if (C.isNull()) continue;
        const QTextBlock B = C.block();
        if (!B.isValid() || !B.layout()->cacheEnabled() ||
            std::find(std::begin(Now), std::end(Now), B) != std::end(Now))
            continue;
        B.layout()->setCacheEnabled(false);
        B.layout()->clearLayout(); // laid out again, without the glyphs, when next asked
    }
    FShaped.clear();
    for (const QTextBlock& B : Now) {
        QTextCursor C;
        if (B.isValid()) {
            B.layout()->setCacheEnabled(true);
            // Text inserted at the block's start stays in the block, while a cursor there would
            // move past it, into the block that gets the rest, and lose this one.
            C = QTextCursor(B);
            C.setKeepPositionOnInsert(true);
        }
        FShaped.push_back(C);
    }
}

void TMemoEdit::HideCaret() { FCaret.Hide(); }

void TMemoEdit::ShowCaret() {
    // Inside the paint hook the caret is drawn after the pass; asking for a repaint there
    // would start the next paint, and that one the next, for as long as the edit is shown.
    if (!FCaret.Show() || FPaintCanvas.Bound()) return;
    FWindowCanvas.Flush(); // a pass that drew without saying which rows it covers
    // A pass outside the paint draws nothing, so the caret needs a paint only when one came
    // while it was hidden.
    if (FCaret.Missed()) FCaret.Moved(cursorRect());
}

void TMemoEdit::focusInEvent(QFocusEvent* E) {
    QPlainTextEdit::focusInEvent(E);
    FCaret.FocusIn(cursorRect());
}

void TMemoEdit::focusOutEvent(QFocusEvent* E) {
    QPlainTextEdit::focusOutEvent(E);
    FCaret.FocusOut(cursorRect());
}

void TMemoEdit::timerEvent(QTimerEvent* E) {
    if (!FCaret.Blinked(E->timerId(), cursorRect())) QPlainTextEdit::timerEvent(E);
}

// --- the client area and the rows on screen (ScreenRows) -----------------------------------------

TRect TMemoEdit::ClientRect() const { return {0, 0, viewport()->width(), viewport()->height()}; }

void TMemoEdit::RepaintChangedRows(const TRowDigests& Wanted, int Top, int Bottom) {
    const QRegion Dirty = FShown.Changed(Wanted, Top, Bottom, RowRectOf());
    if (!Dirty.isEmpty()) viewport()->update(Dirty);
}

void TMemoEdit::RecordPainted(const QRegion& Region, const TRowDigests& Drawn) {
    FShown.Painted(Region, Drawn, ScreenRows(), RowRectOf(), viewport()->rect());
}

// --- widget events, forwarded to the pieces and to the control's hooks ---------------------------

void TMemoEdit::paintEvent(QPaintEvent* E) {
    FGeometry.Settle(); // Qt's paint would lay out the screen without telling the line numbers
    QPlainTextEdit::paintEvent(E);
    QPainter P(viewport());
    // Clipping made explicit, so that a run outside the repainted area is not even laid out.
    P.setClipRegion(E->region());
    FPaintCanvas.Rows().Clear();
    if (FControl) {
        FPaintCanvas.Bind(&P);
        Hook([this] { FControl->PaintWindow(FPaintCanvas); });
        FPaintCanvas.Bind(nullptr);
    }
    // Only a paint into the window's backing store changes the screen; a grab paints elsewhere.
    QBackingStore* Store = viewport()->backingStore();
    if (Store && P.paintEngine() && P.paintEngine()->paintDevice() == Store->paintDevice())
        RecordPainted(E->region(), FPaintCanvas.Rows());
    FPaintCanvas.Rows().Clear();
    FCaret.Paint(P, cursorRect(), hasFocus() && !isReadOnly());
}

// KeyDown runs before the edit's own processing; a handler that sets Key to 0 keeps the edit
// from processing the key at all.
void TMemoEdit::keyPressEvent(QKeyEvent* E) {
    unsigned short Key = KeyCode(E->key());
    if (FControl) Hook([&] { FControl->KeyDown(Key, ShiftOf(E->modifiers())); });
    if (Key == 0) {
        E->accept();
        return;
    }
    const bool ExtraRedo = IsExtraRedoKey(E->key(), E->modifiers());
    if (E->matches(QKeySequence::Undo) || E->matches(QKeySequence::Redo) || ExtraRedo)
        FLines.PrepareEdit(-1, -1);
    else
        PrepareEdit();
    if (ExtraRedo) {
        if (!isReadOnly()) redo();
        E->accept();
        return;
    }
    if ((E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) &&
        (E->modifiers() & Qt::ShiftModifier)) {
        // Shift+Return would insert U+2028, a break inside a block: make it a real break.
        QKeyEvent Plain(E->type(), E->key(), E->modifiers() & ~Qt::ShiftModifier, E->text(),
                        E->isAutoRepeat(), ushort(E->count()));
        QPlainTextEdit::keyPressEvent(&Plain);
        E->setAccepted(Plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(E);
}

void TMemoEdit::inputMethodEvent(QInputMethodEvent* E) {
    PrepareEdit();
    QPlainTextEdit::inputMethodEvent(E);
}

// The selection as plain text for the clipboard and the X11 primary selection, which takes it on
// every select-all. Qt's own copies the selection into a document fragment first, which takes
// half a second at 10 MB; and it would hand out the stand-ins instead of their characters.
QMimeData* TMemoEdit::createMimeDataFromSelection() const {
    QString Text = textCursor().selectedText();
    for (QChar& C : Text) {
        if (C == QChar::ParagraphSeparator)
            C = QLatin1Char('\n'); // a block boundary, as the clipboard's text has it
        else if (C.unicode() >= 0xE000 && C.unicode() < 0xF900)
            C = QChar(char16_t(FromStandIn(C.unicode())));
    }
    auto* Data = new QMimeData;
    Data->setText(Text);
    return Data;
}

// Text from the clipboard or a drop keeps every character as typed: the document would make
// U+2029, U+FDD0 and U+FDD1 line breaks.
void TMemoEdit::insertFromMimeData(const QMimeData* Source) {
    PrepareEdit();
    if (!Source || !Source->hasText() || isReadOnly())
        return QPlainTextEdit::insertFromMimeData(Source);
    QTextCursor C = textCursor();
    C.insertText(ToEditText(Source->text().toStdString()));
    setTextCursor(C);
    ensureCursorVisible();
}

void TMemoEdit::dropEvent(QDropEvent* E) {
    PrepareEdit(); // a move removes the selection first
    QPlainTextEdit::dropEvent(E);
}

// The menu's undo and redo may change any block.
void TMemoEdit::contextMenuEvent(QContextMenuEvent* E) {
    FLines.PrepareEdit(-1, -1);
    QPlainTextEdit::contextMenuEvent(E);
}

void TMemoEdit::keyReleaseEvent(QKeyEvent* E) {
    QPlainTextEdit::keyReleaseEvent(E);
    unsigned short Key = KeyCode(E->key());
    // The state after the release: the released modifier no longer counts as held.
    const Qt::KeyboardModifiers M = ModifiersAfterRelease(E->key(), E->modifiers());
    if (FControl) Hook([&] { FControl->KeyUp(Key, ShiftOf(M)); });
}

void TMemoEdit::mousePressEvent(QMouseEvent* E) {
    QPlainTextEdit::mousePressEvent(E);
    const auto B = ButtonOf(E->button());
    if (FControl && B) {
        const QPoint P = E->position().toPoint();
        Hook([&] { FControl->MouseDown(*B, ShiftOf(E->modifiers(), E->buttons()), P.x(), P.y()); });
    }
}

void TMemoEdit::mouseDoubleClickEvent(QMouseEvent* E) {
    QPlainTextEdit::mouseDoubleClickEvent(E);
    const auto B = ButtonOf(E->button());
    if (FControl && B) {
        const QPoint P = E->position().toPoint();
        const TShift S = ShiftOf(E->modifiers(), E->buttons()) | ssDouble;
        Hook([&] { FControl->MouseDown(*B, S, P.x(), P.y()); });
    }
}

void TMemoEdit::mouseReleaseEvent(QMouseEvent* E) {
    QPlainTextEdit::mouseReleaseEvent(E);
    const auto B = ButtonOf(E->button());
    if (FControl && B) {
        const QPoint P = E->position().toPoint();
        Hook([&] { FControl->MouseUp(*B, ShiftOf(E->modifiers(), E->buttons()), P.x(), P.y()); });
    }
}

void TMemoEdit::mouseMoveEvent(QMouseEvent* E) {
    QPlainTextEdit::mouseMoveEvent(E);
    if (FControl) {
        const QPoint P = E->position().toPoint();
        Hook([&] { FControl->MouseMove(ShiftOf(E->modifiers(), E->buttons()), P.x(), P.y()); });
    }
}

void TMemoEdit::resizeEvent(QResizeEvent* E) {
    // Qt lays the document out anew only when the width changes; a new height keeps every line.
    const bool Rewrap = E->oldSize().width() != E->size().width();
    if (Rewrap) FLines.ResolveMark();
    QPlainTextEdit::resizeEvent(E);
    if (Rewrap) FLines.MarkAllDirty();
    if (FControl) Hook([this] { FControl->WMSize(); });
}

void TMemoEdit::changeEvent(QEvent* E) {
    if (E->type() == QEvent::FontChange || E->type() == QEvent::StyleChange) FLines.ResolveMark();
    QPlainTextEdit::changeEvent(E);
    if (E->type() == QEvent::FontChange || E->type() == QEvent::StyleChange)
        FGeometry.FontChanged();
    if (E->type() == QEvent::FontChange) {
        if (font().hintingPreference() != QFont::PreferFullHinting) {
            QFont F = font();
            F.setHintingPreference(QFont::PreferFullHinting);
            setFont(F);
        }
        FEditFont = FontOf(font());
        FLines.MarkAllDirty();
    } else if (E->type() == QEvent::StyleChange) {
        FLines.MarkAllDirty();
    }
}
