#include "ColorMemo.h"
#include "MemoEdit.h"
#include "ShownForm.h"
#include "Unit_SQLZugriff.h"

#include "DBGrid.h"
#include "LoginDialog.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// In the open file dialog, right-clicks File in the file list, picks "Löschen" from the real
// context menu and answers its question box with "Nein"; then cancels the dialog.
void DeclineDeletingInTheFileDialog(const QString& File, bool& Asked) {
    WhenShown<QFileDialog>([File, &Asked](QFileDialog& D) {
        auto* View = D.findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(View, nullptr);
        // The folder is read in the background: wait for the file's row, or the right-click
        // lands on nothing and "Löschen" asks no question.
        const QString Name = QFileInfo(File).fileName();
        D.selectFile(File); // also opens the file's folder
        QModelIndex Row;
        for (int I = 0; I < 300 && !Row.isValid(); ++I) {
            const int N = View->model()->rowCount(View->rootIndex());
            for (int R = 0; R < N && !Row.isValid(); ++R) {
                const QModelIndex X = View->model()->index(R, 0, View->rootIndex());
                if (X.data().toString() == Name) Row = X;
            }
            if (!Row.isValid()) QTest::qWait(10);
        }
        if (!Row.isValid()) {
            ADD_FAILURE() << "the file never showed in the dialog";
            return D.reject();
        }
        View->setCurrentIndex(Row);
        const QPoint At = View->visualRect(View->currentIndex()).center();
        auto* Poll = new QTimer;
        QObject::connect(Poll, &QTimer::timeout, [Poll, &D, &Asked] {
            auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!Menu || !Menu->isVisible()) return;
            Poll->deleteLater();
            Poll->stop();
            QAction* Delete = nullptr;
            for (QAction* A : Menu->actions())
                if (A->text().remove('&') == QString::fromUtf8("Löschen")) Delete = A;
            if (!Delete) {
                ADD_FAILURE() << "no \"Löschen\" in the context menu";
                Menu->close();
                return D.reject();
            }
            WhenShown<QMessageBox>([&Asked](QMessageBox& Box) {
                Asked = true;
                Box.button(QMessageBox::No)->click();
            });
            QTest::mouseClick(Menu, Qt::LeftButton, {}, Menu->actionGeometry(Delete).center());
            QTimer::singleShot(50, &D, [&D] { D.reject(); });
        });
        Poll->start(10);
        QContextMenuEvent Right(QContextMenuEvent::Mouse, At, View->viewport()->mapToGlobal(At));
        QApplication::sendEvent(View->viewport(), &Right);
    });
}

class FocusRecord : public ShownForm {
protected:
    void SetUp() override {
        ShownForm::SetUp();
        ASSERT_EQ(Boxes.Count(TMessageKind::Warning), 1);
    }
    void ExpectNoSecondWarning(const char* After) {
        Settle();
        EXPECT_EQ(Boxes.Count(TMessageKind::Warning), 1) << After;
        EXPECT_EQ(TApplication::Instance()->FocusedWindow(), Form.get()) << After;
    }
};

TEST_F(FocusRecord, WarningComesOncePerRun) {
    EXPECT_EQ(TApplication::Instance()->FocusedWindow(), Form.get());

    Form->ffnen1->trigger(); // fails: error box
    ExpectNoSecondWarning("an error box");

    WhenShown<QFileDialog>([](QFileDialog& F) { F.reject(); });
    Form->ffnen2->trigger(); // the real open dialog, cancelled
    ExpectNoSecondWarning("the open dialog");

    // The file dialog's own question box is a window of the dialog's, not of the program.
    QTemporaryDir Dir;
    const QString File = Dir.path() + "/a.sql";
    QFile(File).open(QIODevice::WriteOnly);
    bool Asked = false;
    DeclineDeletingInTheFileDialog(File, Asked);
    Form->ffnen2->trigger();
    EXPECT_TRUE(Asked);
    EXPECT_TRUE(QFile::exists(File));
    ExpectNoSecondWarning("the open dialog's question box");

    QString User = QStringLiteral("anna"), Password;
    WhenShown<QDialog>([](QDialog& D) { D.reject(); }, QStringLiteral("LoginDialog"));
    ExecuteLoginDialog(QStringLiteral("DBKL"), User, Password, Form.get());
    ExpectNoSecondWarning("the login prompt");

    // Switching to another program and back: Qt reports the focus leaving to nowhere.
    QWidget* Grid = Form->DBGrid1;
    QApplication::setActiveWindow(nullptr);
    Settle();
    Form->activateWindow();
    Grid->setFocus();
    ExpectNoSecondWarning("switching programs");

    Form->showMinimized();
    Settle();
    Form->showNormal();
    Form->activateWindow();
    Settle();
    ExpectNoSecondWarning("minimise and restore");

    Form->MemoSQLEdit->setFocus();
    ExpectNoSecondWarning("moving between controls");
}

TEST_F(FocusRecord, AnotherWindowOfTheProgramDeactivatesAndReactivates) {
    int Deactivations = 0;
    Form->OnDeactivate = [&](QObject*) { ++Deactivations; };
    {
        TForm Other;
        auto* Edit = new QLineEdit(&Other);
        Other.setCentralWidget(Edit);
        Other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Other));
        Other.activateWindow();
        Edit->setFocus();
        Settle();
        EXPECT_EQ(TApplication::Instance()->FocusedWindow(), &Other);
        EXPECT_EQ(Deactivations, 1);
    }
    // The destroyed window leaves no dangling record.
    EXPECT_EQ(TApplication::Instance()->FocusedWindow(), nullptr);
    Form->activateWindow();
    Form->DBGrid1->setFocus();
    Settle();
    EXPECT_EQ(TApplication::Instance()->FocusedWindow(), Form.get());
    // Back from a different window of the program is a real activation.
    EXPECT_EQ(Boxes.Count(TMessageKind::Warning), 2);
}

} // namespace
