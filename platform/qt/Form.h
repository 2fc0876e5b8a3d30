#pragma once

#include "Classes.h"

#include <QMainWindow>

#include <functional>

// A top-level window of the program. The application object raises its activation and
// deactivation events from the focus record (see TApplication), not from the window system's
// activation, so switching programs or minimising never raises them.
class TForm : public QMainWindow, public TComponent {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TForm(QWidget* Parent = nullptr);

    // Controls created with the form as owner are placed on it.
    bool IsWindowed() const override { return true; }

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

    // Called by the application object only.
    void DoActivate();
    void DoDeactivate();
};
