#pragma once

// The platform's version query. On Linux the kernel release ("6.1.0-13-amd64" is 6.1).
struct TOSVersionInfo {
    unsigned Major = 0;
    unsigned Minor = 0;
};

using TOSVersionQuery = bool (*)(TOSVersionInfo& Info);

// Fills Info and returns true; false when the system cannot tell.
bool GetOSVersion(TOSVersionInfo& Info);

// Replaces the query (nullptr restores the real one); tests use it to play other systems.
void SetOSVersionQuery(TOSVersionQuery Query);
