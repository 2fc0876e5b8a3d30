/*
 * Waits in a loop of 5 ms polls, with elapsed time standing in for the key press: the outermost
 * scope starts the clock, Cancelled() reads it, and Wait() acts on it.
 */
#pragma once

#include "Waiter.h"

#include <chrono>

#include <poll.h>

// A waiter without a window that presses Esc CancelAfter into each command and counts the
// turns the window would have had. Installed while it lives.
class TScriptedWaiter : public IWaiter {
public:
    using TClock = std::chrono::steady_clock;
    TScriptedWaiter(std::chrono::milliseconds CancelAfter, std::chrono::milliseconds GiveUp)
        : FCancelAfter(CancelAfter), FGiveUp(GiveUp) {
        SetWaiter(this);
    }
    ~TScriptedWaiter() override { SetWaiter(nullptr); }

    TWaitEnd Wait(int Fd, const std::function<bool()>& Ready,
                  const std::function<void()>& Cancel) override {
        if (Ready()) return TWaitEnd::Ready;
        const TWaitScope Scope;
        bool Sent = false;
        TClock::time_point CancelAt;
        for (;;) {
            if (Cancelled() && !Sent) {
                Sent = true;
                // Taken before Cancel() runs, so time spent in that call counts towards FGiveUp:
                // with 200 ms and 800 ms, an unanswered wait ends about 1000 ms after the scope
                // began.
                CancelAt = TClock::now();
                Cancel();
            }
            if (Ready()) return TWaitEnd::Ready;
            if (Sent && TClock::now() - CancelAt >= FGiveUp) return TWaitEnd::GaveUp;
            // A negative Fd leaves poll nothing to watch; it then only sleeps 5 ms before Ready is
            // asked again.
            pollfd P{Fd, POLLIN, 0};
            ::poll(Fd >= 0 ? &P : nullptr, Fd >= 0 ? 1 : 0, 5);
            ++Turns;
        }
    }
    bool Poll() override {
        ++Turns;
        return Cancelled();
    }
    bool Cancelled() const override {
        return FScopes > 0 && TClock::now() - FStart >= FCancelAfter;
    }
    bool Waiting() const override { return false; }
    std::chrono::milliseconds GiveUpAfter() const override { return FGiveUp; }
    void BeginScope() override {
        // Nested scopes keep the first start, so an inner wait cannot postpone the cancel.
        if (FScopes++ == 0) FStart = TClock::now();
    }
    void EndScope() override { --FScopes; }

    int Turns = 0;

private:
    std::chrono::milliseconds FCancelAfter, FGiveUp;
    int FScopes = 0;
    TClock::time_point FStart;
};
