/*
 * Builds a modal login form on the stack, runs its own event loop, and copies the entries into the
 * caller's strings only when the dialog is accepted. UserName goes both ways: it fills its field
 * beforehand and takes the edited text afterwards, while the incoming value of Password is not
 * read. On cancel both strings keep what they held.
 */
#include "LoginDialog.h"

#include "FocusRecord.h"
#include "PlatformTexts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

bool ExecuteLoginDialog(const QString& DatabaseName, QString& UserName, QString& Password,
                        QWidget* Parent) {
    QDialog Dialog(Parent);
    Dialog.setObjectName(QStringLiteral("LoginDialog"));
    Dialog.setWindowTitle(QString::fromUtf8(SLoginCaption));
    Dialog.setAccessibleName(Dialog.windowTitle());

    // Has no parent yet; it gets one when Column takes it in below.
    auto* Form = new QFormLayout;
    auto* Database = new QLabel(DatabaseName, &Dialog);
    Database->setObjectName(QStringLiteral("DatabaseName"));
    Form->addRow(QString::fromUtf8(SLoginDatabase), Database);

    auto* User = new QLineEdit(UserName, &Dialog);
    User->setObjectName(QStringLiteral("UserName"));
    auto* UserLabel = new QLabel(QString::fromUtf8(SLoginUserName), &Dialog);
    UserLabel->setBuddy(User);
    User->setAccessibleName(QStringLiteral("Benutzername"));
    Form->addRow(UserLabel, User);

    auto* Pass = new QLineEdit(&Dialog);
    Pass->setObjectName(QStringLiteral("Password"));
    Pass->setEchoMode(QLineEdit::Password);
    auto* PassLabel = new QLabel(QString::fromUtf8(SLoginPassword), &Dialog);
    PassLabel->setBuddy(Pass);
    Pass->setAccessibleName(QString::fromUtf8("Paßwort"));
    Form->addRow(PassLabel, Pass);

    auto* Buttons = new QDialogButtonBox(&Dialog);
    auto* Ok = Buttons->addButton(QString::fromUtf8(SLoginOK), QDialogButtonBox::AcceptRole);
    Ok->setObjectName(QStringLiteral("OK"));
    Ok->setDefault(true);
    auto* Cancel =
        Buttons->addButton(QString::fromUtf8(SLoginCancel), QDialogButtonBox::RejectRole);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    // The box turns a click into accepted or rejected by the button's role; these connections are
    // what end exec().
    QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, &QDialog::accept);
    QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);

    auto* Column = new QVBoxLayout(&Dialog);
    Column->addLayout(Form);
    Column->addWidget(Buttons);

    (UserName.isEmpty() ? User : Pass)->setFocus(Qt::OtherFocusReason);

    // The command that asks may show the busy cursor; typing needs the normal one.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    int Result;
    if (auto* Record = TFocusRecord::Instance()) {
        // Lives exactly as long as exec(), so the scope has ended before the cursor is restored.
        TFocusRecord::TModalScope Scope(*Record, &Dialog);
        Result = Dialog.exec();
    } else {
        Result = Dialog.exec();
    }
    // Override cursors stack, so this one pop matches the push above and brings back the caller's
    // cursor.
    QApplication::restoreOverrideCursor();

    // Escape and closing the window also count as a cancel.
    const bool Accepted = Result == QDialog::Accepted;
    if (Accepted) {
        UserName = User->text();
        Password = Pass->text();
    }
    // Must follow the copy above, or the caller would get an empty password; it runs after a
    // cancel too.
    Pass->clear();
    return Accepted;
}
