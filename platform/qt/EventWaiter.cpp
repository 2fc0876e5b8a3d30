/*
 * Keeps the window alive while an engine works. BeginScope and EndScope bracket a command; inside,
 * Wait runs the event loop until its predicate holds, and Poll gives a stepping engine short turns
 * of event processing. Both hold a TPumping, which raises FWaiting and puts eventFilter on the
 * application. The filter turns Esc or a window's close into FCancel, which Wait passes on through
 * its Cancel callback and Poll returns.
 */
#include "EventWaiter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <memory>

#include <poll.h>

namespace {
using TClock = std::chrono::steady_clock;
// How often a working engine (SQLite stepping) lets the window work: often enough for input
// to feel immediate, rare enough to cost nothing measurable.
constexpr auto PumpEvery = std::chrono::milliseconds(10);
// Wakes a wait that has no descriptor, and one that must watch its deadlines.
constexpr int TickMs = 20;
} // namespace

// Marks the window as working for an engine: input is filtered meanwhile.
class TPumping {
public:
    explicit TPumping(TEventWaiter& W) : W(W) {
        if (W.FWaiting++ == 0) qApp->installEventFilter(&W);
    }
    ~TPumping() {
        if (--W.FWaiting == 0) qApp->removeEventFilter(&W);
    }
    TPumping(const TPumping&) = delete;
    TPumping& operator=(const TPumping&) = delete;

private:
    TEventWaiter& W;
};

TEventWaiter::TEventWaiter(QObject* Parent) : QObject(Parent) {}

TEventWaiter::~TEventWaiter() {
    if (FBusyShown) QApplication::restoreOverrideCursor();
}

void TEventWaiter::BeginScope() {
    if (FScopes++ > 0) return;
    FCancel = false;
    FStart = TClock::now();
    // A command that is done within this never pays for processing events.
    FNextPump = FStart + PumpEvery;
}

void TEventWaiter::EndScope() {
    if (--FScopes > 0) return;
    // FCancel is read here before it is cleared below: the grace period follows a cancelled
    // command alone.
    if (FCancel && !FEscGrace && FWaiting == 0) {
        FEscGrace = true;
        qApp->installEventFilter(this);
        QTimer::singleShot(EscRepeatAfterCancel, this, [this] {
            FEscGrace = false;
            // A wait begun within the 600 ms relies on this same filter; removing it then would
            // let input through in the middle of that wait.
            if (FWaiting == 0) qApp->removeEventFilter(this);
        });
    }
    FCancel = false;
    if (FBusyShown) QApplication::restoreOverrideCursor();
    FBusyShown = false;
    // The zero timer closes the window from the event loop, after the running handler has
    // returned. With W as the timer's context, the call is dropped if the window is destroyed
    // first.
    if (QPointer<QWidget> W = TakeCloseRequest()) QTimer::singleShot(0, W, [W] { W->close(); });
}

QPointer<QWidget> TEventWaiter::TakeCloseRequest() {
    QPointer<QWidget> W = FCloseWanted;
    FCloseWanted = nullptr;
    return W;
}

void TEventWaiter::ShowBusyWhenDue(TClock::time_point Now) {
    // FStart belongs to the outermost scope, so short waits add up: three of 100 ms in one command
    // reach the 300 ms. Qt stacks override cursors, hence the flag that pairs one set with one
    // restore.
    if (FBusyShown || FScopes == 0 || Now - FStart < BusyAfter) return;
    FBusyShown = true;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitEnd TEventWaiter::Wait(int Fd, const std::function<bool()>& Ready,
                            const std::function<void()>& Cancel) {
    if (Ready()) return TWaitEnd::Ready;
    // A wait inside a wait would let a second handler run inside the first: block instead.
    if (FWaiting > 0) {
        while (!Ready()) {
            // Without a descriptor this is a plain 20 ms sleep. Neither Cancel nor FGiveUp plays a
            // part in this loop; Ready alone ends it.
            pollfd P{Fd, POLLIN, 0};
            ::poll(Fd >= 0 ? &P : nullptr, Fd >= 0 ? 1 : 0, TickMs);
        }
        return TWaitEnd::Ready;
    }
    const TWaitScope Scope;
    const TPumping Pumping(*this);
    std::unique_ptr<QSocketNotifier> Notifier;
    // Nothing is connected to the notifier: its activation wakes processEvents, and the loop then
    // asks Ready again.
    if (Fd >= 0) Notifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    QTimer Tick;
    Tick.start(TickMs);
    bool Sent = false;
    TClock::time_point CancelAt;
    for (;;) {
        // Sent keeps Cancel to one call per wait. The loop goes on afterwards, since the engine
        // still has to reach Ready; FGiveUp counts from this moment.
        if (FCancel && !Sent) {
            Sent = true;
            CancelAt = TClock::now();
            Cancel();
        }
        // Asked before the deadline, so an engine that finishes at the last moment still counts as
        // Ready.
        if (Ready()) return TWaitEnd::Ready;
        const auto Now = TClock::now();
        if (Sent && Now - CancelAt >= FGiveUp) return TWaitEnd::GaveUp;
        ShowBusyWhenDue(Now);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

bool TEventWaiter::Poll() {
    if (FScopes == 0 || FWaiting > 0) return FCancel;
    const auto Now = TClock::now();
    if (Now < FNextPump) return FCancel;
    // Counted from Now, not from the missed due time, so a long step causes no burst of pumps.
    // With the scope begun at 0, polls at 4 and 9 ms just return the flag; one at 37 ms pumps and
    // sets the next to 47.
    FNextPump = Now + PumpEvery;
    const TPumping Pumping(*this);
    ShowBusyWhenDue(Now);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return FCancel;
}

bool TEventWaiter::eventFilter(QObject* Watched, QEvent* Event) {
    if (FWaiting == 0) {
        const bool Esc =
            (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease ||
             Event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape;
        return FEscGrace && Esc;
    }
    switch (Event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) FCancel = true;
        return true;
    case QEvent::Close: {
        QWidget* W = qobject_cast<QWidget*>(Watched);
        // The close can reach the QWindow before its widget, but FCloseWanted holds a widget, so
        // the top-level one owning that handle is looked up.
        if (auto* Window = qobject_cast<QWindow*>(Watched))
            for (QWidget* Top : QApplication::topLevelWidgets())
                if (Top->windowHandle() == Window) W = Top;
        if (!W || !W->isWindow()) return false;
        FCancel = true;
        FCloseWanted = W;
        // Ignoring the event tells Qt that the window stays open; returning true alone only keeps
        // the event from its receiver.
        Event->ignore();
        return true;
    }
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod: return true;
    default: return false;
    }
}
