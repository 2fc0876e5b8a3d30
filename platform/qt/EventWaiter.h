#pragma once

#include "Waiter.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>

// The window's waiter: while an engine is waited for, Qt's events are processed, so the
// window repaints and follows resizes, but input reaches nobody (no handler of ours runs inside
// another): Esc cancels the command, closing a window cancels it and is remembered
// (TakeCloseRequest), every other key, click and wheel turn is dropped. The busy cursor
// shows once a command has run for BusyAfter. GUI thread only; installed by the application
// object.
class TEventWaiter : public QObject, public IWaiter {
    Q_OBJECT
public:
    explicit TEventWaiter(QObject* Parent = nullptr);
    ~TEventWaiter() override;

    TWaitEnd Wait(int Fd, const std::function<bool()>& Ready,
                  const std::function<void()>& Cancel) override;
    bool Poll() override;
    bool Cancelled() const override { return FCancel; }
    bool Waiting() const override { return FWaiting > 0; }
    std::chrono::milliseconds GiveUpAfter() const override { return FGiveUp; }
    void BeginScope() override;
    void EndScope() override;

    // Tests shorten it; 5 seconds by default.
    void SetGiveUpAfter(std::chrono::milliseconds T) { FGiveUp = T; }
    static constexpr std::chrono::milliseconds BusyAfter{300};
    // After a cancelled command, Esc is taken as a repeat of the cancel for this long: a second
    // press must not close the message that says what was cancelled before anyone reads it.
    static constexpr std::chrono::milliseconds EscRepeatAfterCancel{600};

    // The window whose closing was held back during the current command, taken once; a close
    // nobody takes is carried out when the outermost scope ends.
    QPointer<QWidget> TakeCloseRequest();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    friend class TPumping;
    void ShowBusyWhenDue(std::chrono::steady_clock::time_point Now);

    std::chrono::milliseconds FGiveUp{5000};
    int FScopes = 0;
    int FWaiting = 0;
    bool FCancel = false;
    bool FEscGrace = false; // the filter is installed only to take repeated Esc presses
    bool FBusyShown = false;
    std::chrono::steady_clock::time_point FStart, FNextPump;
    QPointer<QWidget> FCloseWanted;
};
