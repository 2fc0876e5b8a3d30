/*
 * Builds a new Qt file dialog for each showing, runs it through a function passed in, and copies a
 * confirmed result back into the component's fields. Execute calls ShowRoutine with RunDialog.
 * While the dialog runs, a filter change moves FCurrentFilterIndex and raises DoTypeChange;
 * FFilterIndex and FileName follow on confirmation.
 */
#include "FileDialog.h"

#include "Application.h"
#include "FocusRecord.h"

#include <QApplication>
#include <QFileDialog>

namespace {

// "Text|*.txt;*.sql|Alle|*.*" -> {"Text (*.txt *.sql)", "Alle (*.*)"}
QStringList NameFilters(const QString& Filter) {
    QStringList Out;
    const QStringList Parts = Filter.split('|');
    // A description without a pattern is dropped: "Text|*.txt|Alle" gives one filter, an empty
    // string none.
    for (int I = 0; I + 1 < Parts.size(); I += 2) {
        QString Patterns = Parts[I + 1];
        Patterns.replace(';', ' ');
        Out << Parts[I] + QStringLiteral(" (") + Patterns + QStringLiteral(")");
    }
    return Out;
}

} // namespace

TOpenDialog::TOpenDialog(QObject* Owner) : QObject(Owner) {}

bool TOpenDialog::Execute() { return ShowRoutine(RunDialog, false); }

int TOpenDialog::RunDialog(QFileDialog& Dialog) { return Dialog.exec() == QDialog::Accepted; }

void TOpenDialog::DoTypeChange() {
    if (OnTypeChange) OnTypeChange(this);
}

bool TOpenDialog::ShowRoutine(const TDialogFunction& Fn, bool Save) {
    Files.clear();
    QFileDialog Dialog(QApplication::activeWindow(), Title);
    Dialog.setObjectName(QStringLiteral("FileDialog"));
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // A typed name of a missing file is the caller's to refuse, not the dialog's.
    Dialog.setFileMode(QFileDialog::AnyFile);
    QString Suffix = DefaultExt;
    if (Suffix.startsWith('.')) Suffix.remove(0, 1);
    Dialog.setDefaultSuffix(Suffix);

    const QStringList Filters = NameFilters(Filter);
    if (!Filters.isEmpty()) {
        Dialog.setNameFilters(Filters);
        if (FFilterIndex >= 1 && FFilterIndex <= Filters.size())
            Dialog.selectNameFilter(Filters[FFilterIndex - 1]);
    }
    if (!InitialDir.isEmpty()) Dialog.setDirectory(InitialDir);
    if (!FileName.isEmpty()) Dialog.selectFile(FileName);
    FCurrentFilterIndex = FFilterIndex;

    connect(&Dialog, &QFileDialog::filterSelected, this, [&](const QString& Chosen) {
        // An unknown filter gives -1 + 1 = 0 and is turned away below, as is choosing the current
        // one again.
        const int Index = int(Filters.indexOf(Chosen)) + 1;
        if (Index < 1 || Index == FCurrentFilterIndex) return;
        FCurrentFilterIndex = Index;
        if (auto* App = TApplication::Instance())
            App->Guard([this] { DoTypeChange(); });
        else
            DoTypeChange();
    });

    // Must come before Fn: focus moves into the dialog as soon as it is shown.
    TFocusRecord::MarkUnrecorded(&Dialog);
    // After a cancel, FileName and FFilterIndex keep their old values, but Files is already empty.
    if (!Fn(Dialog)) return false;

    Files = Dialog.selectedFiles();
    if (Files.isEmpty()) return false;
    FileName = Files.first();
    FFilterIndex = FCurrentFilterIndex;
    return true;
}
