#pragma once

#include <chrono>
#include <functional>

// How the data layer waits for an engine without freezing the window: while a statement or a
// page fetch runs, the window repaints and answers Esc, which cancels through the engine's own
// cancel; an engine that does not answer the cancel is given up. Everything runs on the thread
// that waits (the GUI thread); no callback is ever called from another thread.
//
// A command (one click, one page fetch) is one scope (TWaitScope): a cancel asked for stays
// asked for until the scope ends, so every later wait of the command is cancelled at once.
// Without an installed waiter, waiting blocks and nothing is ever cancelled (tests and
// benchmarks without a window).
enum class TWaitEnd {
    Ready, // Ready() answered true
    GaveUp // cancelled, and Ready() stayed false for GiveUpAfter() since: the link is to be dropped
};

class IWaiter {
public:
    virtual ~IWaiter() = default;

    // Returns once Ready() answers true, or gives up. Fd: a descriptor that becomes readable
    // when Ready() may have changed (a socket, an eventfd), so waiting needs no polling; -1
    // when there is none (Ready() is then asked every few milliseconds). Ready() is asked at
    // least once, first of all; a cheap Ready() that is true at once costs nothing more.
    // On a cancel (Esc, closing the window, or one asked for earlier in the scope) Cancel() is
    // called once per wait; it must not block (a cancel that needs a round trip sends it from
    // elsewhere). Never throws of its own; exceptions of Ready or Cancel propagate.
    virtual TWaitEnd Wait(int Fd, const std::function<bool()>& Ready,
                          const std::function<void()>& Cancel) = 0;

    // For an engine that works on the waiting thread itself (SQLite's progress handler): lets
    // the window work when it is due and answers whether the scope was cancelled. Cheap
    // enough to be called every thousand virtual machine steps; outside a scope only answers.
    virtual bool Poll() = 0;

    // Whether a cancel was asked for in the current scope.
    virtual bool Cancelled() const = 0;

    // True while a wait or poll lets the window work: a result being fetched must not be read
    // then (a repaint shows what it can without reading rows).
    virtual bool Waiting() const = 0;

    // How long a cancelled wait goes on before it gives up.
    virtual std::chrono::milliseconds GiveUpAfter() const = 0;

    // Scopes nest; only the outermost one starts and ends a command. Use TWaitScope.
    virtual void BeginScope() = 0;
    virtual void EndScope() = 0;
};

// The program's waiter; the blocking one until SetWaiter installs another (not owned;
// nullptr restores the blocking one). GUI thread only.
IWaiter& Waiter();
void SetWaiter(IWaiter* W);

// One command's wait: a cancel asked for inside it ends with it.
class TWaitScope {
public:
    TWaitScope() : FWaiter(Waiter()) { FWaiter.BeginScope(); }
    ~TWaitScope() { FWaiter.EndScope(); }
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;

private:
    IWaiter& FWaiter;
};
