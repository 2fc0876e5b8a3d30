#pragma once

#include "Application.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>

#include <functional>
#include <string>
#include <vector>

// Runs Act on the modal dialog of type T (and object name Name, when given) once it is open:
// it runs its own event loop, so this polls from a timer until it is there.
template <class T> void WhenShown(std::function<void(T&)> Act, const QString& Name = {}) {
    auto* Poll = new QTimer;
    QObject::connect(Poll, &QTimer::timeout, [Poll, Act, Name] {
        auto* D = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!D || !D->isVisible() || (!Name.isEmpty() && D->objectName() != Name)) return;
        Poll->stop();
        Poll->deleteLater();
        Act(*D);
    });
    Poll->start(10);
}

// Records every box a person would have seen. With Real set it also shows the real box and
// closes it from a timer, so the focus handling of real boxes is exercised.
class TRecordingPresenter : public IMessagePresenter {
public:
    struct TShown {
        TMessageKind Kind;
        QString Caption;
        QString Text;
        QString ButtonText;
        QStringList Accessible; // every name the accessibility bridge gives in the box
    };
    std::vector<TShown> Shown;
    bool Real = true;

    void Show(TMessageKind Kind, const QString& Caption, const QString& Text) override {
        TShown Entry{Kind, Caption, Text, {}, {}};
        if (Real) {
            WhenShown<QMessageBox>([&Entry](QMessageBox& Box) {
                CollectAccessible(QAccessible::queryAccessibleInterface(&Box), Entry.Accessible);
                if (Box.buttons().isEmpty()) return Box.reject();
                Entry.ButtonText = Box.buttons()[0]->text();
                Box.buttons()[0]->click();
            });
            TQtMessagePresenter().Show(Kind, Caption, Text);
        }
        Shown.push_back(Entry);
    }
    static void CollectAccessible(QAccessibleInterface* I, QStringList& Out) {
        if (!I) return;
        if (!I->text(QAccessible::Name).isEmpty()) Out << I->text(QAccessible::Name);
        for (int C = 0; C < I->childCount(); ++C) CollectAccessible(I->child(C), Out);
    }
    int Count(TMessageKind Kind) const {
        int N = 0;
        for (auto& S : Shown) N += S.Kind == Kind;
        return N;
    }
};

// Lets queued events (focus, activation, timers) run.
inline void Settle(int Ms = 50) {
    for (int I = 0; I < 5; ++I) {
        QApplication::processEvents(QEventLoop::AllEvents, Ms / 5 + 1);
        QApplication::sendPostedEvents();
    }
}

// Types Name into the file dialog's name field and confirms, as a person would: with the focus
// in the field (only then does typing replace the dialog's selection of the file it proposed).
inline void ConfirmFileName(QFileDialog& Dialog, const QString& Name) {
    auto* Edit = Dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!Edit) return;
    Dialog.activateWindow();
    Edit->setFocus(Qt::OtherFocusReason);
    for (int I = 0; I < 50 && !Edit->hasFocus(); ++I)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    Edit->setText(Name);
    QMetaObject::invokeMethod(&Dialog, "accept");
}

// Readable failure messages for QString comparisons.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& S, std::ostream* Os) { *Os << '"' << S.toStdString() << '"'; }
inline void PrintTo(const QSize& S, std::ostream* Os) { *Os << S.width() << "x" << S.height(); }
inline void PrintTo(const QPoint& P, std::ostream* Os) { *Os << P.x() << "," << P.y(); }
inline void PrintTo(const QRect& R, std::ostream* Os) {
    *Os << R.x() << "," << R.y() << " " << R.width() << "x" << R.height();
}
QT_END_NAMESPACE
