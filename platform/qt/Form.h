#pragma once

#include <QMainWindow>

#include <functional>

// A top-level window of the program. The application object raises its activation and
// deactivation events from the focus record (see TApplication), not from the window system's
// activation, so switching programs or minimising never raises them.
class TForm : public QMainWindow {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TForm(QWidget* Parent = nullptr);

    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

    // Called by the application object only.
    void DoActivate();
    void DoDeactivate();
};
