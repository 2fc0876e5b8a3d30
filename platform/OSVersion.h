#pragma once

// The platform's version query. It answers in the numbering that the capability tests of the
// file dialogs and the colour memo are written in (4.0 and 4.90 for the oldest desktop
// systems, 5.0 and later for those whose dialogs have a places bar). Linux has no such number,
// and its kernel release says nothing about those capabilities: every Linux the program runs on
// has them (Qt's file dialog has its side bar, the edit control paints as the colour memo
// needs), so a successful query reports 6.0.
struct TOSVersionInfo {
    unsigned Major = 0;
    unsigned Minor = 0;
};

using TOSVersionQuery = bool (*)(TOSVersionInfo& Info);

// Fills Info and returns true; false when the system cannot tell.
bool GetOSVersion(TOSVersionInfo& Info);

// Replaces the query (nullptr restores the real one); tests use it to play other systems.
void SetOSVersionQuery(TOSVersionQuery Query);
