#pragma once

// Settings that the extended file dialogs add to the platform's.
class TOpenDialogExOptions {
public:
    TOpenDialogExOptions() : PlacesBar(true) {}
    void Assign(const TOpenDialogExOptions& Source) { PlacesBar = Source.PlacesBar; }

    // The dialog shows the places bar (the side bar of common folders).
    bool PlacesBar;
};

// True where the platform's dialogs have a places bar: version 5 or later, or 4.90 and later.
// A failed version query counts as none.
bool PlacesBarSupported();
