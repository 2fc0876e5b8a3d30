/*
 * Sets up the program-wide services (German Qt texts, focus tracking, the data layer's waiter),
 * shows errors through the current presenter and turns Qt's focus changes into form activation
 * events. The NoThrow variants serve Guard, which must not let an exception out.
 */
#include "Application.h"

#include "Exceptions.h"
#include "Form.h"
#include "PlatformTexts.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

TApplication* TApplication::FInstance = nullptr;

TApplication::TApplication(QApplication& App)
    : QObject(&App), FTitle(QString::fromUtf8(SApplicationTitle)) {
    FInstance = this;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto* Translator = new QTranslator(this);
    // Without the translation file Qt keeps its built-in texts; start-up goes on.
    if (Translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(Translator);
    connect(&App, &QApplication::focusChanged, this, &TApplication::FocusChanged);
    SetWaiter(&FWaiter);
}

TApplication::~TApplication() {
    if (FInstance == this) FInstance = nullptr;
    // FWaiter dies with this object, so the blocking waiter must take over first.
    SetWaiter(nullptr);
}

TApplication* TApplication::Instance() { return FInstance; }

void TApplication::SetTitle(const QString& Title) {
    FTitle = Title;
    QCoreApplication::setApplicationName(Title);
}

void TApplication::ShowError(const QString& Message) {
    const std::string Text = ErrorBoxText(Message.toStdString());
    Presenter().Show(TMessageKind::Error, FTitle, QString::fromStdString(Text));
}

void TApplication::ShowException(const std::exception& E) {
    ShowError(QString::fromUtf8(E.what()));
}

// Called from Guard's handler: an exception leaving here would end the program.
void TApplication::ShowExceptionNoThrow(const std::exception& E) noexcept {
    try {
        ShowException(E);
    } catch (...) {
        // A failing error box has nothing left to report to; the program goes on.
    }
}

void TApplication::ShowUnknownNoThrow() noexcept {
    try {
        ShowError(QStringLiteral("Unbekannter Fehler"));
    } catch (...) {
    }
}

void TApplication::FocusChanged(QWidget*, QWidget* Now) {
    if (!Now) return; // focus left the program: the record stays
    QWidget* Window = Now->window();
    if (!FFocus.Takes(Window)) return;
    Guard([&] {
        // The old form hears first. If its handler throws, Guard shows the error, the record keeps
        // the old window and the new form is not activated.
        if (auto* Old = qobject_cast<TForm*>(FFocus.Window())) Old->DoDeactivate();
        FFocus.Record(Window);
        if (auto* New = qobject_cast<TForm*>(Window)) New->DoActivate();
    });
}
