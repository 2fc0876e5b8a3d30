#pragma once

class TSession;

// Lets the session ask for logins with the program's login dialog.
void InstallLoginPrompt(TSession& Session);
