#pragma once

#include "FileDialog.h"
#include "QKDialogsEx.h"

#include <memory>

// The open dialog with the places-bar option and a filter index of its own that keeps the
// user's choice of file type, after confirming as after cancelling.
class TQKOpenDialog : public TOpenDialog {
    Q_OBJECT
public:
    explicit TQKOpenDialog(QObject* Owner = nullptr);
    ~TQKOpenDialog() override;

    TOpenDialogExOptions& OptionsEx() { return *FOptionsEx; }
    void SetOptionsEx(const TOpenDialogExOptions& Value) { FOptionsEx->Assign(Value); }

    // Reads OwnFilterIndex; writing stores the value there and in the platform's index.
    int FilterIndex() const { return OwnFilterIndex; }
    void SetFilterIndex(int Value);

    bool Execute() override;

    int OwnFilterIndex = 1;

protected:
    // The platform's handling (OnTypeChange) first, then the chosen index is kept.
    void DoTypeChange() override;

private:
    std::unique_ptr<TOpenDialogExOptions> FOptionsEx;
};

// Shows Dialog with or without the places bar (what Qt's dialog calls its side bar).
int ShowFileDialogEx(QFileDialog& Dialog, bool PlacesBar);

// The places-bar setting of the open dialog being shown, handed to its dialog function.
extern bool OpenPlacesBar;
int CallOpenDialogEx(QFileDialog& Dialog);
