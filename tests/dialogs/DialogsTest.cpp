/*
 * Exercises the open and save dialogs through the widgets of a real QFileDialog. A test queues an
 * action with WhenShown and then calls Execute; the action inspects or operates the widgets and
 * confirms or rejects, and the test checks the dialog object afterwards. The action has to be
 * queued before Execute, and what it sees comes back through captured locals. The system version
 * comes from one replaceable query, fed here from the global Fake, so both are set before a dialog
 * that depends on them runs.
 */
#include "OSVersion.h"
#include "QKOpenDialog.h"
#include "QKSaveDialog.h"
#include "QtTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

void WhenShown(std::function<void(QFileDialog&)> Act) { ::WhenShown<QFileDialog>(std::move(Act)); }

// Index1 counts from 1 as FilterIndex does, the combo box from 0: for 2, one Down key moves row 0
// to row 1. It must name an existing row, since the loops end only on reaching it.
void PickType(QFileDialog& D, int Index1) {
    auto* Combo = D.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(Combo, nullptr);
    Combo->setFocus();
    while (Combo->currentIndex() < Index1 - 1) QTest::keyClick(Combo, Qt::Key_Down);
    while (Combo->currentIndex() > Index1 - 1) QTest::keyClick(Combo, Qt::Key_Up);
}

void Confirm(QFileDialog& D, const QString& Name) { ConfirmFileName(D, Name); }

// Ask while the dialog is up: isVisible is false as long as a parent is hidden. A missing sidebar
// counts as not shown.
bool SidebarShown(QFileDialog& D) {
    auto* Sidebar = D.findChild<QWidget*>("sidebar");
    return Sidebar && Sidebar->isVisible();
}

// FakeQuery copies this at each call, so a test may change it after installing the query.
TOSVersionInfo Fake;
bool FakeQuery(TOSVersionInfo& Info) {
    Info = Fake;
    return true;
}
bool FailingQuery(TOSVersionInfo&) { return false; }

class Dialogs : public ::testing::Test {
protected:
    // A null query brings back the real one. TearDown runs after a failed ASSERT too, so no fake
    // reaches the next test.
    void SetUp() override { SetOSVersionQuery(nullptr); }
    void TearDown() override { SetOSVersionQuery(nullptr); }
    QString File(const QString& Name) const { return Dir.path() + "/" + Name; }
    QTemporaryDir Dir;
};

// The minor number counts only within major 4: 4.89 fails and 4.90 passes, while 5.0 passes with a
// smaller minor and 3.99 fails with a larger one.
TEST_F(Dialogs, VersionTest) {
    struct Case {
        unsigned Major, Minor;
        bool Supported;
    } const Cases[] = {{4, 0, false}, {4, 10, false}, {4, 89, false}, {4, 90, true},
                       {5, 0, true},  {6, 1, true},   {3, 99, false}};
    SetOSVersionQuery(FakeQuery);
    for (const auto& C : Cases) {
        Fake = {C.Major, C.Minor};
        EXPECT_EQ(PlacesBarSupported(), C.Supported) << C.Major << "." << C.Minor;
    }
    SetOSVersionQuery(FailingQuery);
    EXPECT_FALSE(PlacesBarSupported());
    // The real query, whatever kernel this runs on: the places bar is there.
    SetOSVersionQuery(nullptr);
    EXPECT_TRUE(PlacesBarSupported());
}

// The third case is the odd one: on 4.0 the setting is ignored, so the bar shows although it is
// switched off.
TEST_F(Dialogs, PlacesBarFollowsTheSettingWhereSupported) {
    struct Case {
        bool Supported;
        bool Setting;
        bool Shown;
    } const Cases[] = {{true, true, true}, {true, false, false}, {false, false, true}};
    for (const auto& C : Cases) {
        Fake = C.Supported ? TOSVersionInfo{6, 1} : TOSVersionInfo{4, 0};
        SetOSVersionQuery(FakeQuery);
        for (bool Save : {false, true}) {
            std::unique_ptr<TQKOpenDialog> D(Save ? new TQKSaveDialog : new TQKOpenDialog);
            EXPECT_TRUE(D->OptionsEx().PlacesBar); // the default
            D->OptionsEx().PlacesBar = C.Setting;
            // Starts as the opposite of the expected value, so the check fails if the action is
            // not run.
            bool Shown = !C.Shown;
            WhenShown([&](QFileDialog& F) {
                Shown = SidebarShown(F);
                F.reject();
            });
            EXPECT_FALSE(D->Execute());
            EXPECT_EQ(Shown, C.Shown) << C.Supported << C.Setting << Save;
        }
    }
}

TEST_F(Dialogs, FilterIndexSurvivesConfirmCancelAndTypeChange) {
    for (bool Supported : {true, false}) {
        Fake = Supported ? TOSVersionInfo{6, 1} : TOSVersionInfo{4, 0};
        SetOSVersionQuery(FakeQuery);
        TQKOpenDialog D;
        // Pairs of caption and patterns, three types in all; the second is displayed as "SQL
        // (*.sql *.ddl)".
        D.Filter = "Text|*.txt|SQL|*.sql;*.ddl|Alle|*";
        EXPECT_EQ(D.FilterIndex(), 1);
        std::vector<int> SeenInHandler;
        D.OnTypeChange = [&](QObject* Sender) {
            EXPECT_EQ(Sender, &D);
            SeenInHandler.push_back(D.FilterIndex());
        };

        WhenShown([&](QFileDialog& F) {
            PickType(F, 2);
            Confirm(F, File("a.sql"));
        });
        ASSERT_TRUE(D.Execute());
        EXPECT_EQ(D.FileName, File("a.sql"));
        EXPECT_EQ(D.FilterIndex(), 2);
        EXPECT_EQ(SeenInHandler, std::vector<int>{1}); // the index from before the change

        QString Preselected;
        WhenShown([&](QFileDialog& F) {
            // Read before PickType, which would change the answer.
            Preselected = F.selectedNameFilter();
            PickType(F, 3);
            F.reject();
        });
        EXPECT_FALSE(D.Execute());
        EXPECT_EQ(Preselected, "SQL (*.sql *.ddl)");
        EXPECT_EQ(D.FilterIndex(), 3); // kept although cancelled
        // Cancelling keeps the last confirmed name but empties Files.
        EXPECT_EQ(D.FileName, File("a.sql"));
        EXPECT_TRUE(D.Files.isEmpty());

        D.SetFilterIndex(1);
        WhenShown([&](QFileDialog& F) {
            Preselected = F.selectedNameFilter();
            F.reject();
        });
        D.Execute();
        EXPECT_EQ(Preselected, "Text (*.txt)") << Supported;
    }
}

// The save dialog runs between two runs of the open dialog, so a name held in common would turn up
// among its proposals.
TEST_F(Dialogs, EachDialogRemembersItsOwnNameAndAcceptsMissingFiles) {
    TQKOpenDialog Open;
    TQKSaveDialog Save;
    WhenShown([&](QFileDialog& F) { Confirm(F, File("does-not-exist.sql")); });
    ASSERT_TRUE(Open.Execute());
    EXPECT_EQ(Open.FileName, File("does-not-exist.sql"));
    QStringList Proposed;
    WhenShown([&](QFileDialog& F) {
        Proposed = F.selectedFiles();
        F.reject();
    });
    Save.Execute();
    EXPECT_FALSE(Proposed.contains(File("does-not-exist.sql")));
    WhenShown([&](QFileDialog& F) {
        Proposed = F.selectedFiles();
        F.reject();
    });
    Open.Execute();
    EXPECT_EQ(Proposed, QStringList{File("does-not-exist.sql")});
}

TEST_F(Dialogs, SaveCompletesTheDefaultExtensionAndReplacesWithoutAsking) {
    std::ofstream(File("exists.txt").toStdString()) << "old";
    struct Case {
        const char* Typed;
        const char* Result;
    } const Cases[] = {
        {"name", "name.txt"},         {"name.", "name."},       {"name.sql", "name.sql"},
        {"exists.txt", "exists.txt"}, {"exists", "exists.txt"},
    };
    for (const auto& C : Cases) {
        TQKSaveDialog D;
        D.DefaultExt = ".txt";
        // The typed names are relative and resolve against this folder, where File() expects the
        // results.
        D.InitialDir = Dir.path();
        QString AcceptText;
        WhenShown([&](QFileDialog& F) {
            auto* Box = F.findChild<QDialogButtonBox*>("buttonBox");
            // Falls back to the first button if there is no standard Save button; without a box
            // the text stays empty and the comparison fails.
            AcceptText = Box ? Box->button(QDialogButtonBox::Save)
                                   ? Box->button(QDialogButtonBox::Save)->text()
                                   : Box->buttons().first()->text()
                             : QString();
            Confirm(F, C.Typed);
        });
        ASSERT_TRUE(D.Execute()) << C.Typed;
        EXPECT_EQ(D.FileName, File(C.Result)) << C.Typed;
        EXPECT_EQ(AcceptText.remove('&'), "Speichern");
    }
}

} // namespace
