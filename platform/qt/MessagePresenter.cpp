/*
 * Shows one message in a modal box built on the stack, then gives the focus back to the widget
 * that had it before.
 */
#include "MessagePresenter.h"

#include "FocusRecord.h"
#include "PlatformTexts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

void TQtMessagePresenter::Show(TMessageKind Kind, const QString& Caption, const QString& Text) {
    QString Shown = Text;
    // The pairs go first: with CR replaced before them, "a\r\nb" would become two line breaks
    // instead of one.
    Shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));

    QMessageBox Box(Kind == TMessageKind::Error ? QMessageBox::Critical : QMessageBox::Warning,
                    Caption, Shown, QMessageBox::NoButton);
    Box.setTextFormat(Qt::PlainText);
    Box.addButton(QString::fromUtf8(SMsgDlgOK), QMessageBox::AcceptRole);
    Box.setAccessibleName(Caption);
    Box.setAccessibleDescription(Shown);

    // Parentless boxes centre on the screen; give the focus back where it was, since the
    // window manager need not.
    QPointer<QWidget> Focus = QApplication::focusWidget();
    auto* Record = TFocusRecord::Instance();
    // A warning with no record to take runs as an unrecorded box too.
    if (Kind == TMessageKind::Warning && Record) {
        TFocusRecord::TModalScope Scope(*Record, &Box);
        Box.exec();
    } else {
        TFocusRecord::MarkUnrecorded(&Box);
        Box.exec();
    }
    // The pointer is null if the widget was destroyed while the box ran.
    if (Focus) {
        Focus->activateWindow();
        Focus->setFocus(Qt::OtherFocusReason);
    }
}
