#include "Waiter.h"

#include <cerrno>

#include <poll.h>

namespace {

// Waits as a plain blocking call would: nothing else runs meanwhile, nothing cancels.
class TBlockingWaiter : public IWaiter {
public:
    TWaitEnd Wait(int Fd, const std::function<bool()>& Ready,
                  const std::function<void()>&) override {
        while (!Ready()) {
            pollfd P{Fd, POLLIN, 0};
            if (Fd < 0)
                ::poll(nullptr, 0, 2);
            else
                ::poll(&P, 1, -1); // EINTR: Ready() is asked again
        }
        return TWaitEnd::Ready;
    }
    bool Poll() override { return false; }
    bool Cancelled() const override { return false; }
    bool Waiting() const override { return false; }
    std::chrono::milliseconds GiveUpAfter() const override { return std::chrono::hours(24); }
    void BeginScope() override {}
    void EndScope() override {}
};

TBlockingWaiter Blocking;
IWaiter* Installed = &Blocking;

} // namespace

IWaiter& Waiter() { return *Installed; }

void SetWaiter(IWaiter* W) { Installed = W ? W : &Blocking; }
