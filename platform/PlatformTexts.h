/*
 * Holds the German wording as compile-time strings, which the code hands to an exception either as
 * they stand, as with SWriteError, or after Format has put values in, as when LoadTextFile fills
 * SFOpenError with its path. The type of a constant does not show how many "%s" it has or what
 * belongs in them, so adding, dropping or reordering one means changing its callers too. Long
 * texts are split into adjacent literals that the compiler joins without a separator, so a space
 * at the break has to stand inside the quotes. Being inline, the constants can be included from
 * many source files and still have a single definition.
 */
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
// The dollar sign is plain text and not part of the placeholder; the argument follows it directly.
inline constexpr const char* SEngineErrorCode = "BDE-Fehler $%s";
inline constexpr const char* SComponentMessage = "%s: %s";
// The first argument is the folder and the second the reason in parentheses. The other spill texts
// take the same two in the same order.
inline constexpr const char* SSpillFull =
    "Kein Platz mehr für die Ergebniszeilen im temporären Ordner %s (%s)";
inline constexpr const char* SSpillCreateError =
    "Im temporären Ordner %s kann keine Datei für die Ergebniszeilen angelegt werden (%s)";
inline constexpr const char* SSpillWriteError =
    "Die Ergebniszeilen können im temporären Ordner %s nicht gespeichert werden (%s)";
inline constexpr const char* SSpillReadError =
    "Die Ergebniszeilen im temporären Ordner %s können nicht gelesen werden (%s)";
inline constexpr const char* SLinkLostInTransaction =
    "Die offene Transaktion ist mit der Verbindung verloren; nichts von ihr wurde festgeschrieben";
// Unlike the loss before COMMIT, the outcome is open here: the server may have committed before
// the link broke. The text must therefore not promise that nothing was stored.
inline constexpr const char* SLinkLostInCommit =
    "Die Verbindung ging während COMMIT verloren; ob die Transaktion festgeschrieben wurde, ist "
    "nicht bekannt";
inline constexpr const char* SLostTransactionRefused =
    "Anweisung nicht ausgeführt: Die offene Transaktion ist mit der Verbindung verloren; nichts "
    "von ihr wurde festgeschrieben. Ohne Transaktion würde die Anweisung sofort festgeschrieben: "
    "BEGIN beginnt eine neue Transaktion; erneut ausgeführt, läuft die Anweisung ohne Transaktion";
inline constexpr const char* SLostNothingToCommit =
    "COMMIT: Es gibt nichts festzuschreiben. Die offene Transaktion ist mit der Verbindung "
    "verloren; nichts von ihr wurde festgeschrieben";
inline constexpr const char* SLostNothingToRollBack =
    "ROLLBACK: Es war keine Transaktion mehr offen. Sie ist mit der Verbindung verloren; nichts "
    "von ihr wurde festgeschrieben";
inline constexpr const char* SCommandCancelled =
    "Befehl abgebrochen: die Anweisung wurde nicht zu Ende ausgeführt";
// "dabei" refers back to a cancellation already reported, so this sentence needs a text such as
// SCommandCancelled before it.
inline constexpr const char* SCancelRolledBack =
    "Die Datenbank hat dabei die offene Transaktion zurückgesetzt; nichts von ihr wurde "
    "festgeschrieben";
inline constexpr const char* SServerNotAnswering =
    "Der Datenbankserver antwortet nicht, auch nicht auf den Abbruch; die Verbindung wurde "
    "aufgegeben, der nächste Befehl verbindet neu";
inline constexpr const char* SLoginNotAnswered =
    "Der Datenbankserver hat die Anmeldung nicht innerhalb von %s Sekunden beantwortet";
// The second argument is a complete explanation. Many of the alias and connection texts below
// begin in lower case so that they can follow the colon.
inline constexpr const char* SAliasProblem = "Alias '%s': %s";
// Has no placeholder on purpose: the connection string may contain a password, so it must not be
// put into the message.
inline constexpr const char* SConnInfoInvalid =
    "die Verbindungsangabe CONNECTION ist ungültig (Schreibweise: host=... dbname=... oder "
    "postgresql://...); sie wird nicht angezeigt, da sie ein Passwort enthalten kann";
// The hyphen closing the first literal belongs to "PostgreSQL-Bibliothek"; a space after it would
// split the word.
inline constexpr const char* SConnInfoUnknownKeyword =
    "die Verbindungsangabe CONNECTION enthält das Schlüsselwort '%s', das die PostgreSQL-"
    "Bibliothek (libpq) nicht kennt";
// The argument is the keyword alone. The text itself says that the value is not shown, so passing
// the value would contradict it.
inline constexpr const char* SConnInfoBadValue =
    "die Verbindungsangabe CONNECTION enthält für '%s' einen ungültigen Wert (er wird nicht "
    "angezeigt)";
inline constexpr const char* SConnInfoPassword =
    "die Verbindungsangabe enthält ein Passwort; Passwörter werden nicht gespeichert "
    "(Passwortdatei ~/.pgpass oder Login verwenden)";
inline constexpr const char* SAliasFileUnreadable =
    "Konfigurationsdatei %s kann nicht gelesen werden";
inline constexpr const char* SAliasFileIsFolder = "%s ist ein Ordner, keine Konfigurationsdatei";
inline constexpr const char* SAliasFileNotRegular =
    "%s ist keine gewöhnliche Datei und wird nicht als Konfiguration gelesen";
// The limit is written out in the text, so a changed limit needs a changed text. SCopyTooLarge
// takes its limit as an argument instead.
inline constexpr const char* SAliasFileTooLarge =
    "Konfigurationsdatei %s ist größer als 1 MiB und wird nicht gelesen";
inline constexpr const char* SNoHomeFolder =
    "Kein Benutzerordner: HOME ist nicht gesetzt und das Benutzerkonto nennt keinen";
inline constexpr const char* SZeroCharInSQL = "Der SQL-Text enthält ein Nullzeichen (U+0000)";
inline constexpr const char* SZeroCharInSQLAt =
    "Der SQL-Text enthält ein Nullzeichen (U+0000) in Zeile %s, Spalte %s";
inline constexpr const char* SMoreThanOneStatement =
    "Der SQL-Text enthält mehr als eine Anweisung; es wird immer nur eine ausgeführt";
inline constexpr const char* SNoStatementInSQL = "Der SQL-Text enthält keine Anweisung";
inline constexpr const char* SCopyNotSupported =
    "COPY mit STDIN oder STDOUT wird nicht unterstützt: die Konsole überträgt keine COPY-Daten";
inline constexpr const char* SAliasLineNoEquals = "%s, Zeile %s: '=' fehlt";
// Argument order differs among the alias texts: here the file comes before the entry, while
// SAliasNoSection and SAliasEntryMissing name the file last.
inline constexpr const char* SAliasPasswordStored =
    "Passwörter werden nicht in %s gespeichert; Eintrag %s entfernen";
inline constexpr const char* SAliasNoSection = "kein Abschnitt [%s] in %s";
inline constexpr const char* SAliasEntryMissing = "Eintrag %s fehlt in %s";
// Fits both cases that break the rule: neither entry given, or both.
inline constexpr const char* SAliasOdbcOneOf =
    "für ODBC genau einen der Einträge DSN und CONNECTION angeben";
// The known drivers are listed by hand, so a new driver has to be added here as well.
inline constexpr const char* SAliasUnknownDriver =
    "unbekannter Treiber '%s' (bekannt: SQLITE, POSTGRES, ODBC)";
inline constexpr const char* SUnknownDriver = "unbekannter Treiber '%s'";
inline constexpr const char* SConnNoEquals = "Verbindungsangabe: ein Eintrag ohne '='";
inline constexpr const char* SConnNoBrace = "Verbindungsangabe: '}' fehlt";
inline constexpr const char* SConnTextAfterBrace = "Verbindungsangabe: Text nach '}'";
inline constexpr const char* SOdbcBadDsn = "ungültiger Name einer ODBC-Datenquelle (DSN)";
inline constexpr const char* SOdbcPasswordInAlias =
    "Die Verbindungsangabe enthält ein Passwort (%s); Passwörter werden nicht gespeichert "
    "(USER NAME und Login verwenden)";
inline constexpr const char* SOdbcUserInAlias =
    "Die Verbindungsangabe enthält einen Benutzer (%s); mit USER NAME kommt er aus dem Login";
inline constexpr const char* SOdbcLoginZeroChar =
    "Benutzername und Passwort dürfen kein Nullzeichen enthalten";
inline constexpr const char* SOdbcNoDriverManager = "ODBC: Treiber-Manager nicht verfügbar";
inline constexpr const char* SOdbcValueTooLong =
    "ODBC: der Treiber liefert einen Wert, der länger ist als seine Spaltenbeschreibung "
    "(Spalte %s)";
inline constexpr const char* SColumnsChanged =
    "Die Spalten des Ergebnisses haben sich geändert, seit die Anweisung vorbereitet wurde";
inline constexpr const char* SRowsMissing =
    "Die Datenbank lieferte nicht alle Zeilen des Ergebnisses";
inline constexpr const char* SResultClosed = "Die Ergebnismenge ist geschlossen";
inline constexpr const char* SFewerRowsThanCounted =
    "Die Ergebnismenge hat weniger Zeilen als gezählt";
inline constexpr const char* SUnexpectedMoveAnswer = "Unerwartete Antwort des Servers auf MOVE";
inline constexpr const char* SLibpqNoMemory = "libpq: kein Speicher für die Verbindung";
inline constexpr const char* SLibpqNoMemoryForValue = "libpq: kein Speicher für einen Wert";
inline constexpr const char* SOdbcSQLiteReturning =
    "Der SQLite-ODBC-Treiber liefert die Zeilen von RETURNING nicht; die Anweisung wurde nicht "
    "ausgeführt (mit \"Ausführen (ExecSQL)\" ausführen oder den Treiber SQLITE verwenden)";
// The low byte decides: 'Ž' is U+017D, and 0x7D alone is '}', the character that ends a braced
// value in an ODBC connection string.
inline constexpr const char* SOdbcLoginUnsafeChar =
    "Benutzername oder Passwort enthalten ein Zeichen, das der ODBC-Treiber-Manager beim Lesen "
    "der Verbindungsangabe als '}' liest (U+xx7D, etwa 'Ž'); die Anmeldung wird nicht versucht";
inline constexpr const char* SOdbcLoginNotAscii =
    "Benutzername oder Passwort enthalten Zeichen außerhalb von ASCII, und es lässt sich nicht "
    "feststellen, ob der ODBC-Treiber sie unverändert erhält; die Anmeldung wird nicht versucht";
// Starts with a space because it follows the shortened text. It is 12 characters long but 15 bytes
// in UTF-8, which matters when a limit is counted in bytes.
inline constexpr const char* SGridTextCut = " … [gekürzt]";
inline constexpr const char* SCopyTooLarge =
    "Die Auswahl ist zu groß für die Zwischenablage (mehr als %s Text); bitte weniger "
    "Zeilen oder Spalten auswählen";

// Login prompt
inline constexpr const char* SLoginCaption = "Datenbank-Login";
inline constexpr const char* SLoginDatabase = "Datenbank:";
// In Qt "&" marks the access key, here Alt+B. The keys within one dialog should differ; the others
// are P and O.
inline constexpr const char* SLoginUserName = "&Benutzername:";
inline constexpr const char* SLoginPassword = "&Paßwort:";
inline constexpr const char* SLoginOK = "&OK";
inline constexpr const char* SLoginCancel = "Abbrechen";

// Files
inline constexpr const char* SFOpenError = "Datei %s kann nicht geöffnet werden";
// SaveTextFile raises this while the target is still untouched, for example for a loop of links or
// a file the user may not write.
inline constexpr const char* SFCreateError = "Datei %s kann nicht erstellt werden";
// Does not tell whether the old file survived: it did if the new temporary file failed, but
// writing in place has already emptied it.
inline constexpr const char* SWriteError = "Stream-Write-Fehler";
// The limit counts characters after line breaks became CR LF: "a\n" counts as 3, so it is refused
// when the limit is 2.
inline constexpr const char* SMemoTooLarge = "Text überschreitet Memo-Kapazität";
