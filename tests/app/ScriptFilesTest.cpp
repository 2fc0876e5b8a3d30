#include "ColorMemo.h"
#include "FileBytes.h"
#include "MemoEdit.h"
#include "QKOpenDialog.h"
#include "QKSaveDialog.h"
#include "ShownForm.h"
#include "Unit_SQLZugriff.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

class ScriptFiles : public ShownForm {
protected:
    void SetUp() override {
        ShownForm::SetUp();
        Boxes.Shown.clear();
        Form->StatusPanel0->setText(QString::fromUtf8("Datensätze: 4"));
    }
    std::string File(const std::string& Name) const {
        return Dir.path().toStdString() + "/" + Name;
    }
    static void Put(const std::string& P, const std::string& Bytes) { PutBytes(P, Bytes); }
    static std::string Get(const std::string& P) { return GetBytes(P); }
    // Runs a file command, answering its dialog with Name (or cancelling when empty).
    void Command(QAction* A, const std::string& Name) {
        WhenShown<QFileDialog>([Name](QFileDialog& F) {
            if (Name.empty()) return F.reject();
            ConfirmFileName(F, QString::fromStdString(Name));
        });
        A->trigger();
        Settle();
    }
    QString Status() const { return Form->StatusPanel0->text(); }

    QTemporaryDir Dir;
};

TEST_F(ScriptFiles, LoadShowsPathAndSaveWritesExactText) {
    Put(File("lf.sql"), "select *\nfrom t\n");
    Command(Form->ffnen2, File("lf.sql"));
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_EQ(Form->MemoSQL->Text(), "select *\r\nfrom t\r\n");
    EXPECT_EQ(Status(), QString::fromStdString(File("lf.sql")));

    // The same text again: the editor is left alone, the path still shown.
    Form->StatusPanel0->clear();
    const int Undo = Form->MemoSQLEdit->document()->availableUndoSteps();
    Command(Form->ffnen2, File("lf.sql"));
    EXPECT_EQ(Form->MemoSQLEdit->document()->availableUndoSteps(), Undo);
    EXPECT_EQ(Status(), QString::fromStdString(File("lf.sql")));

    Form->StatusPanel0->setText(QString::fromUtf8("Datensätze: 4"));
    Form->MemoSQL->SetText("update t set a = 'ä'");
    Command(Form->Speichern1, File("out"));
    EXPECT_EQ(Get(File("out.txt")), "update t set a = '\xc3\xa4'");
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 4"));

    // A Windows-1252 file goes back in Windows-1252, byte for byte.
    Put(File("win.sql"), "where name = 'M\xfcller'\r\n");
    Command(Form->ffnen2, File("win.sql"));
    EXPECT_EQ(Form->MemoSQL->Text(), "where name = 'Müller'\r\n");
    Command(Form->Speichern1, File("win-copy.sql"));
    EXPECT_EQ(Form->SaveDialog->FileName.toStdString(), File("win-copy.sql"));
    EXPECT_EQ(Get(File("win-copy.sql")), "where name = 'M\xfcller'\r\n");

    // An empty editor writes an empty file, replacing the old one without a question.
    Form->MemoSQL->SetText("");
    Command(Form->Speichern1, File("win-copy.sql"));
    EXPECT_EQ(Get(File("win-copy.sql")), "");
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(ScriptFiles, FailuresAndCancelChangeNothing) {
    Form->MemoSQL->SetText("keep me");
    struct Case {
        QAction* Command;
        std::string Name;
        QString Message;
    } const Cases[] = {
        {Form->ffnen2, "", ""},
        {Form->Speichern1, "", ""},
        {Form->ffnen2, File("missing.sql"),
         QString::fromStdString("Datei " + File("missing.sql") + " kann nicht geöffnet werden.")},
        {Form->Speichern1, File("no/folder/x.sql"),
         QString::fromStdString("Datei " + File("no/folder/x.sql") +
                                " kann nicht erstellt werden.")},
    };
    for (const auto& C : Cases) {
        Boxes.Shown.clear();
        Command(C.Command, C.Name);
        if (C.Message.isEmpty()) {
            EXPECT_TRUE(Boxes.Shown.empty());
        } else {
            ASSERT_EQ(Boxes.Shown.size(), 1u) << C.Name;
            EXPECT_EQ(Boxes.Shown[0].Text, C.Message);
        }
        EXPECT_EQ(Form->MemoSQL->Text(), "keep me") << C.Name;
        EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 4")) << C.Name;
    }
}

TEST_F(ScriptFiles, TextBeyondTheEditorsCapacityIsRefused) {
    Form->MemoSQL->SetText("keep me");
    Put(File("huge.sql"), std::string(TMemoEdit::MaxTextLength + 1, 'x'));
    Command(Form->ffnen2, File("huge.sql"));
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, QString::fromUtf8("Text überschreitet Memo-Kapazität."));
    EXPECT_EQ(Form->MemoSQL->Text(), "keep me");
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 4"));
}

TEST_F(ScriptFiles, SpecialFilesLinksAndLongNames) {
    Form->MemoSQL->SetText("keep me");
    const std::string Fifo = File("fifo.sql");
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);

    // Opening a FIFO must fail at once. Were it to block, a writer opened from aside releases
    // the program after a few seconds and the test fails.
    std::atomic<bool> Done{false}, Blocked{false};
    std::thread Watchdog([&] {
        for (int I = 0; I < 300 && !Done; ++I)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Done) return;
        Blocked = true;
        ::close(::open(Fifo.c_str(), O_WRONLY | O_NONBLOCK));
    });
    Command(Form->ffnen2, Fifo);
    Done = true;
    Watchdog.join();
    EXPECT_FALSE(Blocked);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text,
              QString::fromStdString("Datei " + Fifo + " kann nicht geöffnet werden."));
    EXPECT_EQ(Form->MemoSQL->Text(), "keep me");
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 4"));

    // Saving over a FIFO is refused; it stays a FIFO.
    Boxes.Shown.clear();
    Command(Form->Speichern1, Fifo);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text,
              QString::fromStdString("Datei " + Fifo + " kann nicht erstellt werden."));
    EXPECT_TRUE(std::filesystem::is_fifo(Fifo));

    // A name of 255 bytes saves; a dangling link is written through and stays a link.
    Boxes.Shown.clear();
    const std::string Long = File(std::string(251, 'x') + ".sql");
    Command(Form->Speichern1, Long);
    EXPECT_EQ(Get(Long), "keep me");
    std::filesystem::create_symlink("target.sql", File("link.sql"));
    Command(Form->Speichern1, File("link.sql"));
    EXPECT_TRUE(std::filesystem::is_symlink(File("link.sql")));
    EXPECT_EQ(Get(File("target.sql")), "keep me");
    EXPECT_TRUE(Boxes.Shown.empty());
}

// Permissions do not bind root, so as root this test runs itself again as the user nobody.
TEST_F(ScriptFiles, SavingRespectsPermissionsAsAnOrdinaryUser) {
    if (::geteuid() == 0) {
        const QStringList AsNobody{"--reuid=65534", "--regid=65534", "--clear-groups",
                                   QCoreApplication::applicationFilePath()};
        QProcess Probe;
        Probe.start("setpriv", AsNobody + QStringList{"--gtest_list_tests"});
        if (!Probe.waitForFinished(30000) || Probe.exitCode() != 0)
            GTEST_SKIP() << "the user nobody cannot run " << AsNobody.last().toStdString();
        QProcess Child;
        Child.setProcessChannelMode(QProcess::MergedChannels);
        Child.start(
            "setpriv",
            AsNobody +
                QStringList{"--gtest_filter=" +
                            QString::fromUtf8(::testing::UnitTest::GetInstance()
                                                  ->current_test_info()
                                                  ->test_suite_name()) +
                            "." + ::testing::UnitTest::GetInstance()->current_test_info()->name()});
        ASSERT_TRUE(Child.waitForFinished(100000));
        const std::string Out = Child.readAll().toStdString();
        EXPECT_EQ(Child.exitCode(), 0) << Out;
        EXPECT_NE(Out.find("[  PASSED  ] 1 test"), std::string::npos) << Out;
        return;
    }
    Form->MemoSQL->SetText("select 2");
    struct Case {
        const char* Name;
        mode_t FolderMode, FileMode;
        bool Saved;
    } const Cases[] = {
        {"a read-only file", 0755, 0444, false},
        {"a writable file in a folder one cannot write", 0555, 0644, true},
    };
    int N = 0;
    for (const auto& C : Cases) {
        Boxes.Shown.clear();
        const std::string Folder = File("case" + std::to_string(N++));
        const std::string Target = Folder + "/a.sql";
        std::filesystem::create_directory(Folder);
        Put(Target, "old");
        ::chmod(Target.c_str(), C.FileMode);
        ::chmod(Folder.c_str(), C.FolderMode);
        Command(Form->Speichern1, Target);
        ::chmod(Folder.c_str(), 0755);
        EXPECT_EQ(Get(Target), C.Saved ? "select 2" : "old") << C.Name;
        if (C.Saved) {
            EXPECT_TRUE(Boxes.Shown.empty()) << C.Name;
        } else {
            ASSERT_EQ(Boxes.Shown.size(), 1u) << C.Name;
            EXPECT_EQ(Boxes.Shown[0].Text,
                      QString::fromStdString("Datei " + Target + " kann nicht erstellt werden."));
        }
    }
}

} // namespace

namespace {

// Written files hold the editor's text exactly: a byte-order mark is an ordinary character,
// and the Unicode separators and noncharacters stay characters; only real line breaks (here LF)
// become CR LF, also after editing.
TEST_F(ScriptFiles, EveryCharacterSurvivesLoadingEditingAndSaving) {
    struct Case {
        const char* Name;
        std::string File, Saved;
    } const Cases[] = {
        {"byte-order mark", "\xEF\xBB\xBFselect 1", "\xEF\xBB\xBFselect 1"},
        {"line separator",
         "select 1\xE2\x80\xA8"
         "from t\n",
         "select 1\xE2\x80\xA8"
         "from t\r\n"},
        {"paragraph separator",
         "a\xE2\x80\xA9"
         "b",
         "a\xE2\x80\xA9"
         "b"},
        {"noncharacters", "\xEF\xB7\x90x\xEF\xB7\x91", "\xEF\xB7\x90x\xEF\xB7\x91"},
        // A stand-in the editor uses itself: read as Windows-1252, so it goes back unchanged.
        {"private use stand-in",
         "a\xEF\xA3\xA0"
         "b\xE2\x80\xA8",
         "a\xEF\xA3\xA0"
         "b\xE2\x80\xA8"},
    };
    for (const auto& C : Cases) {
        Put(File("in.sql"), C.File);
        Command(Form->ffnen2, File("in.sql"));
        ASSERT_TRUE(Boxes.Shown.empty()) << C.Name;
        EXPECT_EQ(Form->MemoSQLEdit->document()->blockCount(), 1 + int(C.File.back() == '\n'))
            << C.Name; // no break but the real one
        Command(Form->Speichern1, File("out.sql"));
        EXPECT_EQ(Get(File("out.sql")), C.Saved) << C.Name;
        // Typing at the end keeps the rest as it is.
        Form->MemoSQLEdit->setFocus();
        QTest::keyClick(Form->MemoSQLEdit, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(Form->MemoSQLEdit, "z");
        Command(Form->Speichern1, File("out.sql"));
        EXPECT_EQ(Get(File("out.sql")), C.Saved + "z") << C.Name;
    }
}

} // namespace
