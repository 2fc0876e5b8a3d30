#pragma once

#include "QKOpenDialog.h"

// The save dialog: the open dialog's settings and kept filter index, shown as a save dialog.
// An existing file is replaced without a question.
class TQKSaveDialog : public TQKOpenDialog {
    Q_OBJECT
public:
    using TQKOpenDialog::TQKOpenDialog;
    bool Execute() override;
};

// The places-bar setting of the save dialog being shown, handed to its dialog function.
extern bool SavePlacesBar;
int CallSaveDialogEx(QFileDialog& Dialog);
