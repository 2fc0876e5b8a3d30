#pragma once

#include "EditCanvas.h"
#include "EditCaret.h"
#include "EditGeometry.h"
#include "LineLayout.h"
#include "Memo.h"
#include "ScreenRows.h"
#include "TextFile.h"
#include "TextMirror.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;

// The edit control on QPlainTextEdit: word wrap at the widget width, no scroll bars, Tab moves
// the focus unless the control wants tabs. It answers the edit-control contract and calls the
// attached control's hooks from its paint, key, mouse, scroll and change events. GUI thread
// only; every hook runs under the application's guard.
// REQUIRES: the application object (TApplication) exists while an edit has a control attached.
//
// A narrow adapter: the widget's events and the contract's services forward to the pieces,
// each in its own file: positions and the snapshot (TTextMirror, kept current from the
// document's change signal), line numbers laid out lazily (TLineLayout: only the total line count
// needs the whole text laid out), every y and hit test from the layout (TEditGeometry), the
// canvases (TEditCanvas), what the screen's rows show (TShownRows), the caret (TEditCaret: Qt
// paints its own under the colour pass, which would cover it) and the input codes (InputMap.h).
// A character outside the basic multilingual plane counts two positions.
class TMemoEdit : public QPlainTextEdit, public IMemoBackend, private IEditView {
    Q_OBJECT
public:
    explicit TMemoEdit(QWidget* Parent = nullptr);
    ~TMemoEdit() override;

    void Attach(TMemo* Control) override;
    TMemo* Control() const { return FControl; }

    int TextLength() const override { return FText.Length(); }
    int GetTextAt(int Start, char* Buf, int Count) const override {
        return FText.GetTextAt(Start, Buf, Count);
    }
    std::string TextRange(int Start, int End) const override { return FText.TextRange(Start, End); }
    void SetText(std::string_view Text) override;
    void ReplaceRange(int Start, int End, std::string_view Utf8) override;
    int LineCount() const override;
    TLineMark MarkLines() override { return FLines.MarkLines(); }
    std::optional<int> LinesSince(const TLineMark& Mark) const override {
        return FLines.LinesSince(Mark);
    }
    std::optional<int> LinesAt(const TLineMark& Mark) const override {
        return FLines.LinesAt(Mark);
    }
    bool RewrappedSince(const TLineMark& Mark) const override {
        return FLines.RewrappedSince(Mark);
    }
    int LineIndex(int Line) const override;
    int LineLength(int CharIndex) const override;
    int LineFromChar(int CharIndex) const override;
    TSmallPoint PosFromChar(int CharIndex) const override;
    int LineTop(int Line) const override;
    TCharPoint CharFromPoint(int X, int Y) const override;
    int FirstVisibleLine() const override;
    void ScrollToLine(int Line) override;
    int SelStart() const override;
    int SelLength() const override;
    void SetSel(int Start, int Length) override;
    void HideCaret() override;
    void ShowCaret() override;
    TRect ClientRect() const override;
    TCanvas& Canvas() override { return FWindowCanvas; }
    TColor ColorToRGB(TColor Color) const override;
    void PropertiesChanged(const TMemo& Control) override;
    int ParentCursor() const override;

    // The height the layout gives a line of the edit's font alone (ascent, descent and leading
    // rounded up together). A line with characters of a stand-in font may be taller or shorter:
    // every y and height comes from the layout, this only extends it past where it is walked.
    int LinePitch() const { return FGeometry.LinePitch(); }
    // The row whose top is client y Y, whole width, as high as the line the layout has there.
    QRect RowRect(int Y) const { return FGeometry.RowRect(Y); }
    TRowRectOf RowRectOf() const {
        return [this](int Y) { return RowRect(Y); };
    }
    // The font a canvas font stands for: the edit's own when it names it, fully hinted.
    QFont CanvasFont(const TFont& Font) const;
    QColor ToQColor(TColor Color) const;
    // Left edge of the text in viewport pixels, where tab stops are counted from.
    int TextLeft() const;
    // Whether text drawn in the canvas font lands glyph for glyph on the edit's own: the same
    // font but for its colour.
    bool EditFont(const TFont& Font) const {
        return Font.Name == FEditFont.Name && Font.Height == FEditFont.Height &&
               Font.Style == FEditFont.Style;
    }
    // What the canvas draws a piece from: the mirror, a block's layout (laid out when Qt cleared
    // it) and the client position of its origin.
    const TTextMirror& Mirror() const { return FText; }
    QTextLayout* BlockLayout(const QTextBlock& B) const { return FLines.LayoutOf(B); }
    QPointF BlockOrigin(const QTextBlock& B) const {
        return {contentOffset().x(), FGeometry.BlockTop(B)};
    }
    bool CaretVisible() const { return FCaret.Visible(); }

    // Rows whose drawing a pass outside the paint changed, between Top and Bottom (client y);
    // a row drawn on outside that range is repainted whatever it shows.
    void RepaintChangedRows(const TRowDigests& Wanted, int Top, int Bottom);
    // What the runs put on each row of the screen, as the latest paints left it.
    const TRowDigests& RowsShown() const { return FShown.Digests(); }

    // UTF-8, lines separated by CR LF, no break added after the last line.
    std::string Text() const { return TextRange(0, TextLength()); }

    // The most characters (a line break counting two) the editor takes; it stays responsive
    // up to here, and a longer text fails with "Text überschreitet Memo-Kapazität".
    static constexpr size_t MaxTextLength = 16 * 1024 * 1024;
    // Loads a script file (see EditText.h): a text equal to the current one changes nothing;
    // otherwise the whole text is replaced in one undo step with drawing suspended and the
    // control in its loading state. The file's encoding is kept for SaveToFile.
    void LoadFromFile(const std::string& Path);
    // Writes the text exactly (no break added), in the encoding it was loaded in when that can
    // hold it, else UTF-8, the system's code page for new texts.
    void SaveToFile(const std::string& Path, IFileWriter* Writer = nullptr) const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void timerEvent(QTimerEvent* Event) override;
    void inputMethodEvent(QInputMethodEvent* Event) override;
    void insertFromMimeData(const QMimeData* Source) override;
    QMimeData* createMimeDataFromSelection() const override;
    void dropEvent(QDropEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    void ContentsChange(int Position, int Removed, int Added);
    // Before an edit: the layout prepares the selection's blocks and the next.
    void PrepareEdit();
    int ToWin(int Q) const { return FText.ToWin(Q); }
    int ToQt(int Win) const { return FText.ToQt(Win); }
    const TRowSpans& ScreenRows() const { return FGeometry.ScreenRows(); }
    // The view the geometry reads (IEditView).
    int ScrollValue() const override;
    QTextBlock TopBlock() const override { return firstVisibleBlock(); }
    QPointF ContentOffset() const override { return contentOffset(); }
    QRectF BlockGeometry(const QTextBlock& B) const override { return blockBoundingGeometry(B); }
    QSize ViewSize() const override { return viewport()->size(); }
    void KeepCaretLineShaped();
    // The paint has drawn Region on screen: the rows it covered wholly show what it drew.
    void RecordPainted(const QRegion& Region, const TRowDigests& Drawn);
    template <class F> void Hook(F&& Fn);

    TMemo* FControl = nullptr;
    TTextEncoding FFileEncoding = TTextEncoding::Utf8;
    TTextMirror FText{*document()};
    // Services that only answer lay out what they need.
    mutable TLineLayout FLines{*document(), FText, [this] { return qreal(viewport()->width()); },
                               [this] { return firstVisibleBlock().blockNumber(); }};
    bool FSyncing = false; // our own scroll-bar changes
    TEditCaret FCaret{*viewport(), *this};
    std::vector<QTextCursor> FShaped; // in the blocks whose layouts keep their glyphs
    // Every y, row height and hit test from Qt's layout; answers lay out what they need.
    mutable TEditGeometry FGeometry{*document(), FText, FLines, *this};
    TFont FEditFont; // the widget's font as a canvas font
    TEditCanvas FWindowCanvas{*this};
    TEditCanvas FPaintCanvas{*this};
    TShownRows FShown;
};
