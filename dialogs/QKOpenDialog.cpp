/*
 * Runs the open dialog with its places-bar choice and its own filter index. The dialog function
 * receives only the QFileDialog, so Execute leaves the choice in a global just before ShowRoutine
 * is given that function. Where places bars are unsupported, the plain RunDialog is used and the
 * choice is ignored.
 */
#include "QKOpenDialog.h"

#include <QFileDialog>

bool OpenPlacesBar = true;

TQKOpenDialog::TQKOpenDialog(QObject* Owner)
    : TOpenDialog(Owner), FOptionsEx(std::make_unique<TOpenDialogExOptions>()) {}

TQKOpenDialog::~TQKOpenDialog() = default;

void TQKOpenDialog::SetFilterIndex(int Value) {
    OwnFilterIndex = Value;
    TOpenDialog::SetFilterIndex(Value);
}

bool TQKOpenDialog::Execute() {
    TOpenDialog::SetFilterIndex(OwnFilterIndex);
    if (PlacesBarSupported()) {
        OpenPlacesBar = FOptionsEx->PlacesBar;
        return ShowRoutine(CallOpenDialogEx, false);
    }
    return ShowRoutine(RunDialog, false);
}

void TQKOpenDialog::DoTypeChange() {
    TOpenDialog::DoTypeChange();
    OwnFilterIndex = CurrentFilterIndex();
}

int ShowFileDialogEx(QFileDialog& Dialog, bool PlacesBar) {
    // A dialog with no child widget of this name is shown unchanged.
    if (auto* Sidebar = Dialog.findChild<QWidget*>(QStringLiteral("sidebar")))
        Sidebar->setVisible(PlacesBar);
    return TOpenDialog::RunDialog(Dialog);
}

int CallOpenDialogEx(QFileDialog& Dialog) { return ShowFileDialogEx(Dialog, OpenPlacesBar); }
