#include "ColorMemo.h"
#include "MemoEdit.h"
#include "ShownForm.h"
#include "Unit_SQLZugriff.h"

#include "DBGrid.h"
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A dialog with one edit, shown modally and closed from a timer once it had the focus.
void RunModal(QDialog& Dialog, bool OwnWindow) {
    auto* Edit = new QLineEdit(&Dialog);
    (new QVBoxLayout(&Dialog))->addWidget(Edit);
    QTimer::singleShot(30, &Dialog, [&] { Dialog.accept(); });
    auto& App = *TApplication::Instance();
    if (OwnWindow) {
        TApplication::TModalScope Scope(App, &Dialog);
        Dialog.exec();
    } else {
        App.MarkUnrecorded(&Dialog);
        Dialog.exec();
    }
    Settle();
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

    QDialog FileDialogLike;
    RunModal(FileDialogLike, false);
    ExpectNoSecondWarning("an unrecorded dialog");

    WhenShown<QFileDialog>([](QFileDialog& F) { F.reject(); });
    Form->ffnen2->trigger(); // the real open dialog, cancelled
    ExpectNoSecondWarning("the open dialog");

    QDialog Login;
    RunModal(Login, true);
    ExpectNoSecondWarning("a login prompt");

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
