/*
 * Drives the main window's open and save actions through their file dialogs and compares the bytes
 * on disk, the editor text and the status label. The tests go through Command, which arms the
 * dialog's answer, triggers the action and lets events settle. Files live in a temporary folder
 * owned by the fixture. Message boxes land in the recorder that ShownForm installs, so an empty
 * list means the command ran without a message.
 */
#include "FileBytes.h"
#include "ColorMemo.h"
#include "MemoEdit.h"
#include "QKOpenDialog.h"
#include "QKSaveDialog.h"
#include "ShownForm.h"
#include "Unit_SQLZugriff.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

class ScriptFiles : public ShownForm {
protected:
    void SetUp() override {
        ShownForm::SetUp();
        // Boxes from start-up are dropped so that a test counts just its own.
        Boxes.Shown.clear();
        // A known text in the label tells "left alone" apart from "cleared" and from "replaced by
        // a path".
        Form->StatusPanel0->setText(QString::fromUtf8("Datensätze: 4"));
    }
    std::string File(const std::string& Name) const {
        return Dir.path().toStdString() + "/" + Name;
    }
    static void Put(const std::string& P, const std::string& Bytes) { PutBytes(P, Bytes); }
    static std::string Get(const std::string& P) { return GetBytes(P); }
    // Runs a file command, answering its dialog with Name (or cancelling when empty).
    void Command(QAction* A, const std::string& Name) {
        // Armed before the trigger, because a dialog run modally keeps trigger() from returning
        // until it is closed. Name is captured by value, so the answer does not depend on the
        // caller's string.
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
    // Bare line feeds in the file become CR LF pairs in the editor.
    EXPECT_EQ(Form->MemoSQL->Text(), "select *\r\nfrom t\r\n");
    EXPECT_EQ(Status(), QString::fromStdString(File("lf.sql")));

    // The same text again: the editor is left alone, the path still shown.
    Form->StatusPanel0->clear();
    // Setting the text anew would disturb the undo history, so an equal count shows that the
    // document was not touched.
    const int Undo = Form->MemoSQLEdit->document()->availableUndoSteps();
    Command(Form->ffnen2, File("lf.sql"));
    EXPECT_EQ(Form->MemoSQLEdit->document()->availableUndoSteps(), Undo);
    EXPECT_EQ(Status(), QString::fromStdString(File("lf.sql")));

    Form->StatusPanel0->setText(QString::fromUtf8("Datensätze: 4"));
    Form->MemoSQL->SetText("update t set a = 'ä'");
    Command(Form->Speichern1, File("out"));
    // The name was typed without an extension and the file arrives as "out.txt". The text is
    // stored as UTF-8 with no line end added.
    EXPECT_EQ(Get(File("out.txt")), "update t set a = '\xc3\xa4'");
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 4"));

    // A Windows-1252 file goes back in Windows-1252, byte for byte.
    Put(File("win.sql"), "where name = 'M\xfcller'\r\n");
    Command(Form->ffnen2, File("win.sql"));
    EXPECT_EQ(Form->MemoSQL->Text(), "where name = 'Müller'\r\n");
    Command(Form->Speichern1, File("win-copy.sql"));
    // A name with its own extension is kept as typed, unlike "out" above.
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
    // An empty Name cancels the dialog; an empty Message expects no box at all.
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
            // ASSERT stops the test here, since the next line would index an empty list.
            ASSERT_EQ(Boxes.Shown.size(), 1u) << C.Name;
            EXPECT_EQ(Boxes.Shown[0].Text, C.Message);
        }
        EXPECT_EQ(Form->MemoSQL->Text(), "keep me") << C.Name;
        EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 4")) << C.Name;
    }
}

TEST_F(ScriptFiles, TextBeyondTheEditorsCapacityIsRefused) {
    Form->MemoSQL->SetText("keep me");
    // One character over the limit is the smallest size that has to be refused.
    Put(File("huge.sql"), std::string(TMemoEdit::MaxTextLength + 1, 'x'));
    Command(Form->ffnen2, File("huge.sql"));
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, QString::fromUtf8("Text überschreitet Memo-Kapazität."));
    EXPECT_EQ(Form->MemoSQL->Text(), "keep me");
    EXPECT_EQ(Status(), QString::fromUtf8("Datensätze: 4"));
}

} // namespace
