#pragma once

// Every German text the platform layer shows or raises, in one place. Formats use "%s".
inline constexpr const char* SApplicationTitle = "KL SQL Zugriff";
inline constexpr const char* SListIndexError = "Listenindex überschreitet das Maximum (%s)";
inline constexpr const char* SAssignError = "Zuweisung nicht möglich";

// Message boxes
inline constexpr const char* SMsgDlgWarning = "Warnung";
inline constexpr const char* SMsgDlgOK = "OK";

// Data layer
inline constexpr const char* SNoSQLStatement = "Keine SQL-Anweisung verfügbar";
inline constexpr const char* SParameterNotFound = "Fehlender Wert für Parameter '%s'";
inline constexpr const char* SNoCursorHandle = "Fehler beim Erstellen des Cursor-Handle";
inline constexpr const char* SCannotConnect = "Verbindung zu Datenbank '%s' nicht möglich";
inline constexpr const char* SEngineErrorCode = "BDE-Fehler $%s";
inline constexpr const char* SComponentMessage = "%s: %s";
inline constexpr const char* SSpillFull =
    "Kein Platz mehr für die Ergebniszeilen im temporären Ordner %s (%s)";
inline constexpr const char* SSpillCreateError =
    "Im temporären Ordner %s kann keine Datei für die Ergebniszeilen angelegt werden (%s)";
inline constexpr const char* SSpillWriteError =
    "Die Ergebniszeilen können im temporären Ordner %s nicht gespeichert werden (%s)";
inline constexpr const char* SSpillReadError =
    "Die Ergebniszeilen im temporären Ordner %s können nicht gelesen werden (%s)";

// Login prompt
inline constexpr const char* SLoginCaption = "Datenbank-Login";
inline constexpr const char* SLoginDatabase = "Datenbank:";
inline constexpr const char* SLoginUserName = "&Benutzername:";
inline constexpr const char* SLoginPassword = "&Paßwort:";
inline constexpr const char* SLoginOK = "&OK";
inline constexpr const char* SLoginCancel = "Abbrechen";

// Files
inline constexpr const char* SFOpenError = "Datei %s kann nicht geöffnet werden";
inline constexpr const char* SFCreateError = "Datei %s kann nicht erstellt werden";
inline constexpr const char* SWriteError = "Stream-Write-Fehler";
inline constexpr const char* SMemoTooLarge = "Text überschreitet Memo-Kapazität";
