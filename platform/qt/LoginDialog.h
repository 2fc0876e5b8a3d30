#pragma once

#include <QString>

class QWidget;

// The database login prompt: caption "Datenbank-Login", the database name, user name (filled
// in) and masked password, "&OK" and "Abbrechen". The focus starts in the user name field when
// it is empty, else in the password field. Modal; a window of the program for the focus
// record. Returns false when cancelled. The entered password leaves only through Password.
bool ExecuteLoginDialog(const QString& DatabaseName, QString& UserName, QString& Password,
                        QWidget* Parent = nullptr);
