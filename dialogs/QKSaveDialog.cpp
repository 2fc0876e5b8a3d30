/*
 * Shows the save dialog through the open dialog's display function, but with a places-bar global
 * of its own set just before ShowRoutine.
 */
#include "QKSaveDialog.h"

bool SavePlacesBar = true;

bool TQKSaveDialog::Execute() {
    SetFilterIndex(OwnFilterIndex);
    if (PlacesBarSupported()) {
        SavePlacesBar = OptionsEx().PlacesBar;
        return ShowRoutine(CallSaveDialogEx, true);
    }
    return ShowRoutine(RunDialog, true);
}

int CallSaveDialogEx(QFileDialog& Dialog) { return ShowFileDialogEx(Dialog, SavePlacesBar); }
