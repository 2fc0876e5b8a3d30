/*
 * Runs SQL from the editor against a SQLite file in a temporary folder and checks the grid, status
 * label, message boxes and clipboard. Run puts a statement into the editor, triggers an action and
 * settles; the outcome is then read from the data source, the grid's own model and the recorded
 * boxes. The connection belongs to the default session and not to the form, so the fixture
 * disconnects it before and after each test.
 */
#include "ColorMemo.h"
#include "DBGrid.h"
#include "Database.h"
#include "MemoEdit.h"
#include "ShownForm.h"
#include "Unit_SQLZugriff.h"

#include <QAccessible>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>

namespace {

class SqlCommands : public ShownForm {
protected:
    void SetUp() override {
        // The alias must name this test's folder before anything connects. Disconnecting then
        // makes the next statement open the new file instead of using a connection left from an
        // earlier test.
        WriteAlias("");
        TSession::Default().Database("DBKL").Disconnect();
        ShownForm::SetUp();
        Boxes.Shown.clear();
    }
    void TearDown() override {
        // The form goes first, then the connection it used. Dir is a member and is removed after
        // TearDown, when the database is already disconnected.
        ShownForm::TearDown();
        TSession::Default().Database("DBKL").Disconnect();
    }
    void WriteAlias(const QString& Extra) {
        // main sets this variable to a file in its own temporary folder. Truncating makes each
        // call replace the whole alias, so extra lines from one test do not reach the next.
        QFile F(qEnvironmentVariable("KLDB_ALIASES"));
        ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(
            ("[DBKL]\nDRIVER=SQLITE\nDATABASE=" + Dir.path() + "/kl.sqlite\n" + Extra).toUtf8());
    }
    void Run(QAction* Command, const std::string& Sql) {
        Form->MemoSQL->SetText(Sql);
        Command->trigger();
        Settle();
    }
    QString LastError() const {
        // Walks from the newest box backwards and skips other kinds. An empty result means that no
        // error was shown.
        for (auto It = Boxes.Shown.rbegin(); It != Boxes.Shown.rend(); ++It)
            if (It->Kind == TMessageKind::Error) return It->Text;
        return {};
    }
    // The whole result; the grid's view holds only the rows on screen.
    QAbstractItemModel& Grid() const { return Form->DataSource1; }
    // What the grid's view shows.
    QAbstractItemModel& Shown() const { return *Form->DBGrid1->model(); }
    std::pair<int, int> Current() const {
        return {Form->DBGrid1->CurrentRow(), Form->DBGrid1->CurrentColumn()};
    }
    QString Status() const { return Form->StatusPanel0->text(); }

    QTemporaryDir Dir;
};

TEST_F(SqlCommands, OpenFillsGridAndStatusExecClearsIt) {
    Run(Form->AusfhrenExecSQL1, "create table t (id integer, name text)");
    EXPECT_TRUE(Boxes.Shown.empty()) << LastError().toStdString();
    EXPECT_EQ(Status(), "");

    Run(Form->ffnen1, "select * from t");
    // A result without rows still counts as a result: the status says 0 and both columns are
    // there.
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 0"));
    EXPECT_EQ(Grid().columnCount(), 2);
    EXPECT_EQ(Grid().rowCount(), 0);

    Run(Form->AusfhrenExecSQL1, "insert into t values (1, 'eins'), (2, NULL)");
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Shown().columnCount(), 0); // executing closes the query

    Form->MemoSQL->SetText("select name, id\r\nfrom t order by id");
    // The button has to run the same query as the menu action, here with a statement spread over
    // two lines.
    QTest::mouseClick(Form->Button1, Qt::LeftButton);
    Settle();
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 2"));
    ASSERT_EQ(Grid().rowCount(), 2);
    // The columns follow the select list, not the order in the table.
    EXPECT_EQ(Grid().headerData(0, Qt::Horizontal).toString(), "name");
    EXPECT_EQ(Grid().data(Grid().index(0, 0)).toString(), "eins");
    // The NULL inserted above reads as empty text.
    EXPECT_EQ(Grid().data(Grid().index(1, 0)).toString(), "");

    // Titles and cells reach the accessibility bridge.
    QAccessibleInterface* Table = QAccessible::queryAccessibleInterface(Form->DBGrid1);
    ASSERT_NE(Table, nullptr);
    ASSERT_NE(Table->tableInterface(), nullptr);
    QAccessibleInterface* Cell = Table->tableInterface()->cellAt(0, 0);
    ASSERT_NE(Cell, nullptr);
    EXPECT_EQ(Cell->text(QAccessible::Name), "eins");
    // The names of all children are gathered, so the check does not depend on where the column
    // titles stand among them.
    QStringList Names;
    for (int I = 0; I < Table->childCount(); ++I) Names << Table->child(I)->text(QAccessible::Name);
    EXPECT_TRUE(Names.contains("name")) << Names.join('|').toStdString();

    // Tab moves between the cells and never out of the grid.
    Form->DBGrid1->setFocus();
    // The walk over the 2 by 2 grid goes (0,0), (0,1), (1,0), (1,1): the end of a row leads to the
    // start of the next.
    Form->DBGrid1->SetCurrentCell(0, 0);
    QTest::keyClick(Form->DBGrid1, Qt::Key_Tab);
    EXPECT_EQ(Current(), std::make_pair(0, 1));
    QTest::keyClick(Form->DBGrid1, Qt::Key_Tab);
    EXPECT_EQ(Current(), std::make_pair(1, 0));
    QTest::keyClick(Form->DBGrid1, Qt::Key_Tab);
    // The first of these two Tabs reaches the last cell (1,1), the second has to stay there.
    QTest::keyClick(Form->DBGrid1, Qt::Key_Tab);
    EXPECT_EQ(Current(), std::make_pair(1, 1));
    QTest::keyClick(Form->DBGrid1, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Current(), std::make_pair(1, 0));
    EXPECT_TRUE(Form->DBGrid1->hasFocus());

    // The result is read-only whatever the user types.
    Form->DBGrid1->setFocus();
    Form->DBGrid1->SetCurrentCell(0, 0);
    QTest::keyClicks(Form->DBGrid1, "xyz");
    QTest::keyClick(Form->DBGrid1, Qt::Key_Insert);
    QTest::keyClick(Form->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(Form->DBGrid1, Qt::Key_F2);
    Settle();
    EXPECT_EQ(Grid().rowCount(), 2);
    EXPECT_EQ(Grid().data(Grid().index(0, 0)).toString(), "eins");
    // F2 must not have opened an editor widget on the cell.
    EXPECT_EQ(Form->DBGrid1->indexWidget(Shown().index(0, 0)), nullptr);
}

TEST_F(SqlCommands, FailureShowsBoxAndKeepsStatusWithGridEmpty) {
    Run(Form->ffnen1, "select 1 as a");
    ASSERT_EQ(Status(), QString::fromUtf8("Datensätze: 1"));

    // The third case opens a statement that returns no rows, which fails for want of a cursor; the
    // fourth passes on the engine's own message with a full stop added.
    struct Case {
        QAction* Command;
        std::string Sql;
        QString Shown;
    } const Cases[] = {
        {Form->ffnen1, "", QString::fromUtf8("Query1: Keine SQL-Anweisung verfügbar.")},
        {Form->AusfhrenExecSQL1, "select :p",
         QString::fromUtf8("Query1: Fehlender Wert für Parameter 'p'")},
        {Form->ffnen1, "create table u (x)", "Fehler beim Erstellen des Cursor-Handle."},
        {Form->ffnen1, "select * from missing", "no such table: missing."},
    };
    for (const auto& C : Cases) {
        // A good query before each case fills the grid and sets the status to 1, so an empty grid
        // afterwards is the work of the failing command.
        Run(Form->ffnen1, "select 1 as a");
        Boxes.Shown.clear();
        Run(C.Command, C.Sql);
        ASSERT_EQ(Boxes.Shown.size(), 1u) << C.Sql;
        EXPECT_EQ(Boxes.Shown[0].Caption, "KL SQL Zugriff");
        EXPECT_EQ(Boxes.Shown[0].Text, C.Shown) << C.Sql;
        // The count of the last good query stays in the label although the grid is emptied.
        EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 1")) << C.Sql;
        EXPECT_EQ(Shown().columnCount(), 0) << C.Sql;
        EXPECT_EQ(Shown().rowCount(), 0) << C.Sql;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor left after " << C.Sql;
    }
}

// Answers the login dialog once it is open.
void AnswerLogin(std::function<void(QDialog&)> Answer) {
    // The object name keeps the answer from going to some other QDialog.
    WhenShown<QDialog>(std::move(Answer), QStringLiteral("LoginDialog"));
}

TEST_F(SqlCommands, LoginPromptAskedOnceAndAgainAfterCancel) {
    WriteAlias("USER NAME = anna\n");
    QString FocusedField, User, Caption, DbName;
    // The values are copied into locals while the dialog is open and compared after Run, when it
    // may be gone.
    AnswerLogin([&](QDialog& D) {
        Caption = D.windowTitle();
        DbName = D.findChild<QLabel*>("DatabaseName")->text();
        User = D.findChild<QLineEdit*>("UserName")->text();
        FocusedField = D.focusWidget() ? D.focusWidget()->objectName() : QString();
        EXPECT_EQ(D.findChild<QLineEdit*>("Password")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(D.findChild<QPushButton*>("OK")->text(), "&OK");
        D.findChild<QPushButton*>("Cancel")->click();
    });
    Run(Form->ffnen1, "select 1");
    EXPECT_EQ(Caption, "Datenbank-Login");
    EXPECT_EQ(DbName, "DBKL");
    EXPECT_EQ(User, "anna");
    EXPECT_EQ(FocusedField, "Password");
    EXPECT_EQ(LastError(), QString::fromUtf8("Verbindung zu Datenbank 'DBKL' nicht möglich."));
    // The cancelled login left no result, so no count appears.
    EXPECT_EQ(Status(), "");

    // A cancelled login is not remembered: the next statement asks again, and this time the
    // password is given.
    int Asked = 0;
    AnswerLogin([&](QDialog& D) {
        ++Asked;
        D.findChild<QLineEdit*>("Password")->setText("geheim");
        D.findChild<QPushButton*>("OK")->click();
    });
    Run(Form->ffnen1, "select 1");
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 1"));
    Run(Form->ffnen1, "select 1, 2");
    EXPECT_EQ(Asked, 1);                              // kept connection: no second login
    EXPECT_EQ(Boxes.Count(TMessageKind::Warning), 0); // the modal prompt brings no warning back
}

// A value of megabytes shows as a short prefix (repaints stay quick); copying takes it whole.
TEST_F(SqlCommands, LongValueShowsAPrefixAndCopiesWhole) {
    Run(Form->AusfhrenExecSQL1, "create table big (t text)");
    // A million zero bytes in hex are a million times "00". Each becomes the five characters "Wort
    // ", which makes 5,000,000 characters without a huge literal in the statement.
    Run(Form->AusfhrenExecSQL1,
        "insert into big values (replace(hex(zeroblob(1000000)), '00', 'Wort '))");
    Run(Form->ffnen1, "select t, length(t) from big");
    ASSERT_TRUE(Boxes.Shown.empty()) << LastError().toStdString();
    const QModelIndex Cell = Grid().index(0, 0);
    // The cell, its tooltip and the accessible text must all be shortened, as each would otherwise
    // carry the megabytes.
    for (int Role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)}) {
        const QString Shown = Grid().data(Cell, Role).toString();
        // The bound covers the prefix together with the closing mark.
        EXPECT_LT(Shown.size(), 4100) << Role;
        EXPECT_TRUE(Shown.startsWith("Wort Wort ")) << Role;
        EXPECT_TRUE(Shown.endsWith(QString::fromUtf8("… [gekürzt]"))) << Role;
    }
    Form->DBGrid1->setFocus();
    Form->DBGrid1->SetCurrentCell(0, 0);
    QTest::keyClick(Form->DBGrid1, Qt::Key_C, Qt::ControlModifier);
    const QString Copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(Copied.size(), 5000000);
    EXPECT_TRUE(Copied.endsWith("Wort "));
    Form->DBGrid1->SetCurrentCell(0, 1);
    QTest::keyClick(Form->DBGrid1, Qt::Key_C, Qt::ControlModifier);
    // The engine's own length() agrees with the size of the copied text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "5000000");
}

// A pasted U+0000 would end the statement early for the engine: nothing may run.
TEST_F(SqlCommands, ZeroCharacterInTheEditorRunsNothing) {
    Run(Form->AusfhrenExecSQL1, "create table t (id integer)");
    Run(Form->AusfhrenExecSQL1, "insert into t values (1), (2), (3)");
    Run(Form->ffnen1, "select * from t");
    // The explicit length is needed, since a string built from the bare literal would stop at the
    // zero. "DELETE FROM t" is 13 characters long, so the zero is the 14th, as the message
    // reports. Cut off there, the statement would delete all three rows.
    Run(Form->AusfhrenExecSQL1, std::string("DELETE FROM t\0 WHERE id = 2", 28));
    EXPECT_EQ(LastError(),
              QString::fromUtf8("Query1: Der SQL-Text enthält ein Nullzeichen (U+0000) "
                                "in Zeile 1, Spalte 14."));
    // The refused statement leaves the count of the earlier query in place.
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 3"));
    Run(Form->ffnen1, "select * from t");
    EXPECT_EQ(Grid().rowCount(), 3);
}

} // namespace

namespace {

// The engine gets the editor's real text as UTF-8, not the one-byte image the colours scan.
TEST_F(SqlCommands, TheStatementIsTheEditorsUnicodeText) {
    // After the plain x come only three-byte UTF-8 sequences. They have to survive the way through
    // editor, engine and grid unchanged, so the final comparison is made on bytes.
    const std::string Value =
        "x\xEF\xBB\xBF\xE2\x89\xA4\xE2\x80\xA8\xE2\x80\xA9\xEF\xB7\x90\xE2\x82\xAC";
    Run(Form->ffnen1, "select '" + Value + "' as v");
    ASSERT_EQ(LastError(), "");
    ASSERT_EQ(Grid().rowCount(), 1);
    EXPECT_EQ(Grid().data(Grid().index(0, 0)).toString().toStdString(), Value);
}

} // namespace
