#pragma once

#include "EventWaiter.h"
#include "FocusRecord.h"
#include "MessagePresenter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <utility>

#include <QWidget>

// The application object: title, error box, the guard every entry from Qt passes through, and
// the focus record (FocusRecord.h), whose activation events it raises, and the waiter that
// keeps the window working while an engine is waited for (EventWaiter.h). One per program; GUI
// thread only.
class TApplication : public QObject {
    Q_OBJECT
public:
    // Installs the German Qt texts and the focus tracking. Presenter defaults to real boxes.
    explicit TApplication(QApplication& App);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    static TApplication* Instance();

    QString Title() const { return FTitle; }
    void SetTitle(const QString& Title);

    // Not owned; nullptr restores the real boxes. Tests use it to observe boxes.
    void SetPresenter(IMessagePresenter* Presenter) { FPresenter = Presenter; }
    IMessagePresenter& Presenter() {
        if (FPresenter) return *FPresenter;
        return FRealPresenter;
    }

    // The error box: error icon, OK, caption = title, the message with its closing full stop.
    void ShowException(const std::exception& E);
    void ShowError(const QString& Message);

    // Runs F; any exception it throws ends there and is shown in the error box. Every slot,
    // event override and paint hook of the program goes through this, so no exception ever
    // reaches Qt's event loop.
    template <class F> void Guard(F&& Fn) noexcept {
        try {
            std::forward<F>(Fn)();
        } catch (const std::exception& E) {
            ShowExceptionNoThrow(E);
        } catch (...) {
            ShowUnknownNoThrow();
        }
    }
    // Wraps a callable for connect(): the returned functor runs it under Guard.
    template <class F> auto Guarded(F Fn) {
        return [this, Fn = std::move(Fn)](auto&&...) { Guard(Fn); };
    }

    // The data layer's waiter (installed while the application object lives).
    TEventWaiter& Waiter() { return FWaiter; }

    QWidget* FocusedWindow() const { return FFocus.Window(); }
    TFocusRecord& Focus() { return FFocus; }

private:
    void FocusChanged(QWidget* Old, QWidget* Now);
    void ShowExceptionNoThrow(const std::exception& E) noexcept;
    void ShowUnknownNoThrow() noexcept;

    QString FTitle;
    IMessagePresenter* FPresenter = nullptr;
    TQtMessagePresenter FRealPresenter;
    TFocusRecord FFocus;
    TEventWaiter FWaiter;
    static TApplication* FInstance;
};
