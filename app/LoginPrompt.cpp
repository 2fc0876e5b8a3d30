/*
 * Gives the session a callback that runs the login dialog, converting the texts between UTF-8
 * strings and QString.
 */
#include "LoginPrompt.h"

#include "Database.h"
#include "LoginDialog.h"

void InstallLoginPrompt(TSession& Session) {
    Session.LoginPrompt = [](const std::string& Db, std::string& User, std::string& Password) {
        QString QUser = QString::fromStdString(User), QPassword;
        // When the dialog returns false, User and Password keep the caller's values.
        if (!ExecuteLoginDialog(QString::fromStdString(Db), QUser, QPassword)) return false;
        User = QUser.toStdString();
        Password = QPassword.toStdString();
        QPassword.fill(QChar(0)); // the only copy besides the engine's
        return true;
    };
}
