/*
 * Checks the main window from the outside: its geometry, menus, editor, grid, command handlers,
 * message boxes, ownership and accessible names. The fixture tests start with a form that is
 * already shown, and read the boxes it raised from Boxes. The two tests outside the fixture build
 * their own form, one for a larger font and one for a real window frame, so they set the presenter
 * before the form exists and take it away at the end. Expected sizes are written in design pixels
 * and converted with the form's scale before they are compared.
 */
#include "ColorMemo.h"
#include "DBGrid.h"
#include "Database.h"
#include "MemoEdit.h"
#include "ShownForm.h"
#include "Unit_SQLZugriff.h"

#include "DBGrid.h"
#include <QAccessible>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

class MainWindow : public ShownForm {
protected:
    // Rounds to the nearest pixel, halves away from zero: at a scale of 1.5 a design width of 75
    // gives 112.5 and so 113.
    int S(int V) const { return int(std::lround(V * Form->Scale())); }
};

TEST_F(MainWindow, LayoutAtShowAndAfterEnlarging) {
    EXPECT_EQ(Form->windowTitle(), QString::fromUtf8("KL SQL Zugriff"));
    EXPECT_EQ(Form->frameGeometry().size(), QSize(S(414), S(600)));

    // The width is read anew at each call, so the same expectations hold before and after the
    // resize. At scale 1 the editor panel covers rows 0 to 292, the button panel 293 to 320, and
    // the grid panel starts at 321 and takes the rest.
    auto Check = [&](const char* When) {
        const int W = Form->centralWidget()->width();
        EXPECT_EQ(Form->Panel3->geometry(), QRect(0, 0, W, S(293))) << When;
        EXPECT_EQ(Form->Panel2->geometry(), QRect(0, S(293), W, S(28))) << When;
        EXPECT_EQ(Form->Panel1->geometry().top(), S(321)) << When;
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 to compare it with a
        // height.
        EXPECT_EQ(Form->Panel1->geometry().bottom() + 1, Form->centralWidget()->height()) << When;
        EXPECT_EQ(Form->Button1->geometry(), QRect(S(324), S(4), S(75), S(21))) << When;
        // The panel's border is one pixel on each side and is not scaled, so the 2 stays outside
        // S().
        EXPECT_EQ(Form->MemoSQLEdit->geometry(), QRect(1, 1, W - 2, S(293) - 2)) << When;
        EXPECT_EQ(Form->DBGrid1->geometry().topLeft(), QPoint(1, 1)) << When;
        EXPECT_EQ(Form->StatusBar->height(), S(19)) << When;
        EXPECT_EQ(Form->StatusBar->width(), Form->width()) << When;
        // The only panel reaches across the bar, not just 50 pixels.
        EXPECT_GT(Form->StatusPanel0->width(), Form->StatusBar->width() / 2) << When;
    };
    Check("after show");
    const int GridHeight = Form->Panel1->height();
    Form->resize(Form->width() + 100, Form->height() + 100);
    Settle();
    Check("after enlarging");
    // Check() has pinned the heights of the other two panels, so all of the 100 added pixels must
    // arrive in the grid panel.
    EXPECT_EQ(Form->Panel1->height(), GridHeight + 100);
    EXPECT_TRUE(Form->StatusBar->isSizeGripEnabled());
}

TEST(MainWindowScaling, SizesFollowTheTextHeight) {
    QFont Big = TForm1::DesignFont();
    Big.setPixelSize(17);
    // Declared before Form and so destroyed after it; the presenter must outlive the form that
    // raises boxes through it.
    TRecordingPresenter Boxes;
    Boxes.Real = false;
    TApplication::Instance()->SetPresenter(&Boxes);
    TForm1 Form(nullptr, Big);
    // 13 is the text height at which the scale is 1. A font 20 pixels high would give about 1.54,
    // and the 28 pixel panel would become 43.
    const double Scale = double(QFontMetrics(Big).height()) / 13;
    // With a scale close to 1 the sizes below would also match an unscaled form, and the test
    // would prove nothing.
    ASSERT_GT(Scale, 1.1);
    EXPECT_EQ(Form.Scale(), Scale);
    auto S = [&](int V) { return int(std::lround(V * Scale)); };
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    Settle();
    EXPECT_EQ(Form.frameGeometry().size(), QSize(S(414), S(600)));
    EXPECT_EQ(Form.Panel3->height(), S(293));
    EXPECT_EQ(Form.Panel2->height(), S(28));
    EXPECT_EQ(Form.Button1->geometry(), QRect(S(324), S(4), S(75), S(21)));
    EXPECT_EQ(Form.StatusBar->height(), S(19));
    TApplication::Instance()->SetPresenter(nullptr);
}

TEST_F(MainWindow, CentredOnTheDesktop) {
    // The virtual desktop spans all screens and need not start at 0, so its origin is subtracted
    // from the frame's position.
    const QRect Desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect Frame = Form->frameGeometry();
    // On a desktop 800 wide, a frame of 414 sits at (800 - 414) / 2 = 193. If the frame is larger
    // than the desktop the difference is negative, and 0 keeps the top left corner visible.
    EXPECT_EQ(Frame.x() - Desktop.x(), std::max(0, (Desktop.width() - Frame.width()) / 2));
    EXPECT_EQ(Frame.y() - Desktop.y(), std::max(0, (Desktop.height() - Frame.height()) / 2));
}

// Offscreen there is no frame; under a window manager the frame comes after the first show.
TEST(WindowManager, OuterSizeAndCentringIncludeTheFrame) {
    if (qEnvironmentVariableIsEmpty("KL_WINDOW_MANAGER"))
        GTEST_SKIP() << "needs a window manager: ctest runs it as app_tests_window_manager";
    TRecordingPresenter Boxes;
    Boxes.Real = false;
    TApplication::Instance()->SetPresenter(&Boxes);
    TForm1 Form;
    auto S = [&](int V) { return int(std::lround(V * Form.Scale())); };
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    // Waits up to 100 times 20 ms, two seconds, for the outer size to differ from the inner one.
    // If that does not happen the loop just ends and the check below reports "no frame".
    for (int I = 0; I < 100 && Form.frameGeometry().size() == Form.size(); ++I) QTest::qWait(20);
    Settle(200);
    const QRect Frame = Form.frameGeometry();
    // Without a frame the outer size could be right by itself, so the frame has to be proved
    // before the sizes mean anything.
    EXPECT_NE(Frame.size(), Form.size()) << "no frame";
    EXPECT_EQ(Frame.size(), QSize(S(414), S(600)));
    const QRect Desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(Frame.x() - Desktop.x(), std::max(0, (Desktop.width() - Frame.width()) / 2));
    EXPECT_EQ(Frame.y() - Desktop.y(), std::max(0, (Desktop.height() - Frame.height()) / 2));
    // The grid, not the editor, gives up the height the frame takes.
    EXPECT_EQ(Form.Panel3->height(), S(293));
    EXPECT_EQ(Form.Panel1->geometry().bottom() + 1, Form.centralWidget()->height());
    TApplication::Instance()->SetPresenter(nullptr);
}

TEST_F(MainWindow, MenusCaptionsAndNoShortcuts) {
    const auto Menus = Form->MainMenu->actions();
    ASSERT_EQ(Menus.size(), 2);
    EXPECT_EQ(Menus[0]->text(), "Datei");
    EXPECT_EQ(Menus[1]->text(), "SQL");
    const QStringList Datei{QString::fromUtf8("Öffnen"), "Speichern"};
    const QStringList Sql{QString::fromUtf8("Öffnen (OPEN SQL)"),
                          QString::fromUtf8("Ausführen (ExecSQL)")};
    QStringList Got;
    for (auto* A : Form->Datei1->actions()) Got << A->text();
    EXPECT_EQ(Got, Datei);
    Got.clear();
    for (auto* A : Form->SQL1->actions()) Got << A->text();
    EXPECT_EQ(Got, Sql);
    // The menu's own action is added to its entries, so the titles in the menu bar are checked for
    // shortcuts and "&" as well.
    for (auto* Menu : {Form->Datei1, Form->SQL1})
        for (auto* A : Menu->actions() + QList<QAction*>{Menu->menuAction()}) {
            EXPECT_TRUE(A->shortcut().isEmpty()) << A->text().toStdString();
            EXPECT_FALSE(A->text().contains('&')) << A->text().toStdString();
        }
    EXPECT_EQ(Form->Button1->text(), "OpenSQL");
}

TEST_F(MainWindow, EditorDefaults) {
    auto* M = Form->MemoSQLEdit;
    EXPECT_TRUE(M->toPlainText().isEmpty());
    EXPECT_EQ(M->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(M->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(M->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(M->tabChangesFocus());

    M->setFocus();
    QTest::keyClicks(M, "select");
    QTest::keyClick(M, Qt::Key_Return);
    QTest::keyClicks(M, "1");
    EXPECT_EQ(M->Text(), "select\r\n1");
    // One line break of each kind, a lone LF, a lone CR and a CR LF pair; all three must read back
    // as CR LF, with the pair counted once.
    M->SetText("a\nb\rc\r\n");
    EXPECT_EQ(M->Text(), "a\r\nb\r\nc\r\n");
    QTest::keyClick(M, Qt::Key_Tab);
    EXPECT_EQ(M->Text(), "a\r\nb\r\nc\r\n");
    EXPECT_TRUE(Form->DBGrid1->hasFocus()); // Tab leads on to the grid ...
    QTest::keyClick(Form->DBGrid1, Qt::Key_Tab);
    EXPECT_TRUE(Form->DBGrid1->hasFocus()); // ... and not out of it, with no result either
}

TEST_F(MainWindow, GridHasTheFocusAfterTheWarning) {
    // An assertion, not an expectation, because front() on an empty list is undefined.
    ASSERT_EQ(Boxes.Count(TMessageKind::Warning), 1);
    const auto& W = Boxes.Shown.front();
    EXPECT_EQ(W.Caption, "Warnung");
    EXPECT_EQ(W.Text, QString::fromUtf8(SWarningText));
    EXPECT_EQ(W.Text.split('\r').size(), 5);
    EXPECT_EQ(W.ButtonText, "OK");
    // What the box shows reaches the accessibility bridge: every line and the button.
    const QString Seen = W.Accessible.join('\n');
    for (const char* Part : {"Diese Programm erlaubt ihnen über SQL", "auf die Korvalin Datenbank.",
                             "Sie sollten sich genau sicher sein was sie tun!", "OK"})
        EXPECT_TRUE(Seen.contains(QString::fromUtf8(Part))) << Part << "\n" << Seen.toStdString();
    EXPECT_TRUE(Form->DBGrid1->hasFocus());
}

// Runs every command against a temporary SQLite database and compares the status text, the error
// box and the kind of dialog afterwards.
TEST_F(MainWindow, CommandsReachTheirHandlersAndFailAloud) {
    // Each command shows what only its own handler does: a query fills the status with its
    // count, a statement clears it, the file commands open their own kind of dialog.
    QTemporaryDir Dir;
    QFile Alias(qEnvironmentVariable("KLDB_ALIASES"));
    ASSERT_TRUE(Alias.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Alias.write(("[DBKL]\nDRIVER=SQLITE\nDATABASE=" + Dir.path() + "/kl.sqlite\n").toUtf8());
    Alias.close();
    // Drops a connection that may be open from before the alias file was rewritten, so the
    // commands work on the new database.
    TSession::Default().Database("DBKL").Disconnect();
    struct Case {
        std::function<void()> Run;
        const char* Name;
        std::string Sql;
        QString Status;  // afterwards, when no dialog is expected
        QString Message; // of the error box, empty for none
        int Dialog;      // QFileDialog::AcceptMode + 1 of the dialog shown, 0 for none
    } const Cases[] = {
        {[&] { Form->Button1->click(); }, "OpenSQL", "select 1, 2 union select 3, 4",
         QString::fromUtf8("Datensätze: 2"), "", 0},
        {[&] { Form->ffnen1->trigger(); }, "Öffnen (OPEN SQL)", "select 5",
         QString::fromUtf8("Datensätze: 1"), "", 0},
        {[&] { Form->AusfhrenExecSQL1->trigger(); }, "Ausführen (ExecSQL)", "select 5", "", "", 0},
        {[&] { Form->ffnen1->trigger(); }, "Öffnen (OPEN SQL) failing", "", "vorher",
         QString::fromUtf8("Query1: Keine SQL-Anweisung verfügbar."), 0},
        {[&] { Form->AusfhrenExecSQL1->trigger(); }, "Ausführen (ExecSQL) failing", "", "vorher",
         QString::fromUtf8("Query1: Keine SQL-Anweisung verfügbar."), 0},
        {[&] { Form->ffnen2->trigger(); }, "Öffnen", "", "vorher", "", QFileDialog::AcceptOpen + 1},
        {[&] { Form->Speichern1->trigger(); }, "Speichern", "", "vorher", "",
         QFileDialog::AcceptSave + 1},
    };
    for (const auto& C : Cases) {
        Form->MemoSQL->SetText(C.Sql);
        // "vorher" is a marker: if it is still there afterwards, the command left the status
        // alone, as the failing commands and cancelled dialogs must. ExecSQL replaces it with an
        // empty text, which would go unnoticed without the marker.
        Form->StatusPanel0->setText("vorher");
        // Removes the start-up warning and the boxes of the previous case, so that the count below
        // belongs to this command.
        Boxes.Shown.clear();
        int Dialog = 0;
        // The hook has to be in place before C.Run() opens the dialog, because it is what closes
        // it.
        if (C.Dialog)
            WhenShown<QFileDialog>([&](QFileDialog& D) {
                // AcceptOpen is 0 in Qt, so the mode is shifted by one to keep 0 free for "no
                // dialog": 1 means open, 2 means save.
                Dialog = D.acceptMode() + 1;
                D.reject();
            });
        C.Run();
        Settle();
        EXPECT_EQ(Dialog, C.Dialog) << C.Name;
        EXPECT_EQ(Form->StatusPanel0->text(), C.Status) << C.Name;
        if (C.Message.isEmpty()) {
            // The streamed text is evaluated when the check fails, and then there is at least one
            // box, so Shown[0] exists.
            EXPECT_TRUE(Boxes.Shown.empty()) << C.Name << ": " << Boxes.Shown[0].Text.toStdString();
            continue;
        }
        ASSERT_EQ(Boxes.Shown.size(), 1u) << C.Name;
        EXPECT_EQ(Boxes.Shown[0].Kind, TMessageKind::Error) << C.Name;
        EXPECT_EQ(Boxes.Shown[0].Caption, "KL SQL Zugriff") << C.Name;
        EXPECT_EQ(Boxes.Shown[0].Text, C.Message) << C.Name;
    }
    // Closes the database before Dir, at the end of the test, deletes the folder that holds its
    // file.
    TSession::Default().Database("DBKL").Disconnect();
    Alias.remove();
}

TEST_F(MainWindow, OwnsItsComponents) {
    // Reports its own destruction through a reference, so the flag has to outlive the component.
    struct TTracked : TComponent {
        TTracked(TComponent* Owner, bool& Freed) : TComponent(Owner), Freed(Freed) {}
        ~TTracked() override { Freed = true; }
        bool& Freed;
    };
    bool Freed = false;
    auto* Component = new TTracked(Form.get(), Freed);
    EXPECT_TRUE(Component->Owner()->IsWindowed());
    // Nothing here deletes the component, so Freed can become true just through its owner.
    // TearDown resets the pointer again, which does nothing on an empty one.
    Form.reset();
    EXPECT_TRUE(Freed);
}

TEST_F(MainWindow, ClosesWithoutAQuestion) {
    Form->MemoSQL->SetText("select 1");
    // The start-up warning is already recorded, so the count is compared with the one before
    // closing and not with 0.
    const size_t Before = Boxes.Shown.size();
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Boxes.Shown.size(), Before);
}

TEST_F(MainWindow, AccessibleNamesAndTexts) {
    Form->StatusPanel0->setText(QString::fromUtf8("Datensätze: 3"));
    for (QWidget* W : std::initializer_list<QWidget*>{
             Form->Panel1, Form->DBGrid1, Form->Panel2, Form->Button1, Form->Panel3,
             Form->MemoSQLEdit, Form->StatusBar, Form->StatusPanel0}) {
        QAccessibleInterface* I = QAccessible::queryAccessibleInterface(W);
        // Stops here on a missing interface, because the next line dereferences it.
        ASSERT_NE(I, nullptr) << W->objectName().toStdString();
        EXPECT_FALSE(I->text(QAccessible::Name).isEmpty()) << W->objectName().toStdString();
    }
    // The status panel's name has to follow the text it shows, so that the record count can be
    // read out.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Form->StatusPanel0)->text(QAccessible::Name),
              QString::fromUtf8("Datensätze: 3"));
}

} // namespace
