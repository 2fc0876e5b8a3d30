#pragma once

#include "DataSource.h"
#include "Form.h"
#include "Query.h"

#include <QFont>

#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class TDBGrid;
class TColorMemo;
class TMemoEdit;
class TQKOpenDialog;
class TQKSaveDialog;

// The non-visual component that makes the window follow the desktop's visual style. Qt already
// draws its widgets in the platform's style, so it only exists to keep the window's makeup.
class TThemeManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

// The console's single window: the SQL editor on top, the button strip, the result grid, the
// status bar, the menus "Datei" and "SQL". Sizes are given at a text height of 13 pixels and
// scale by the font's real text height.
class TForm1 : public TForm {
    Q_OBJECT
public:
    // Font: the window's font; its text height decides the scale of every size.
    explicit TForm1(QWidget* Parent = nullptr, const QFont& Font = DesignFont());
    ~TForm1() override;

    // "MS Sans Serif", 11 pixels high (8 points at 96 dots per inch), or what stands in for it.
    static QFont DesignFont();

    // The components, in their declaration order; owned by the window.
    TQuery Query1{"Query1"};
    TDataSource DataSource1;
    QFrame* Panel1;
    TDBGrid* DBGrid1;
    QFrame* Panel2;
    QPushButton* Button1;
    QFrame* Panel3;
    TColorMemo* MemoSQL;    // the SQL editor: colours SQL words, operators and quoted text
    TMemoEdit* MemoSQLEdit; // its edit control (the widget)
    TQKOpenDialog* OpenDialog;
    TQKSaveDialog* SaveDialog;
    TThemeManager* ThemeManager1;
    QStatusBar* StatusBar;
    QLabel* StatusPanel0; // panel 0 of StatusBar
    QMenuBar* MainMenu;
    QMenu* Datei1;
    QMenu* SQL1;
    QAction* ffnen1;
    QAction* AusfhrenExecSQL1;
    QAction* ffnen2;
    QAction* Speichern1;

    // "OpenSQL" and "Öffnen (OPEN SQL)": open the editor's text as a query.
    void Button1Click(QObject* Sender);
    void FormActivate(QObject* Sender);
    // "Ausführen (ExecSQL)": execute the editor's text as a statement without rows.
    void AusfhrenExecSQL1Click(QObject* Sender);
    // "Datei"/"Öffnen": load a script file into the editor, its path into the status bar.
    void ffnen2Click(QObject* Sender);
    // "Datei"/"Speichern": save the editor's text to a script file.
    void Speichern1Click(QObject* Sender);

    // Text height the sizes are designed for, and the factor they are scaled by.
    static constexpr int DesignTextHeight = 13;
    double Scale() const { return FScale; }

protected:
    void showEvent(QShowEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Runs a command that waits for the database: while it runs no other command can start
    // (the button and the menu commands are disabled, input reaches nobody), Esc or closing
    // the window cancels it, and its failure is shown once it is over.
    void RunCommand(void (TForm1::*Handler)(QObject*), QObject* Sender);
    void SetCommandsEnabled(bool Enabled);
    int S(int DesignPixels) const;
    // Outer size 414 x 600 (scaled), centred on the desktop, frame included: at the first show,
    // and once more when the window manager's frame first becomes known.
    void PlaceOnDesktop();
    void PlaceOnceFramed();
    QMargins FrameMargins() const;

    std::unique_ptr<TColorMemo> FMemoSQL;
    double FScale = 1.0;
    bool FPlaced = false; // placed at the first show
    bool FFramed = false; // placed with the window manager's frame known
};

// The warning shown at the window's first activation; lines separated by a lone CR.
extern const char* const SWarningText;
