/*
 * Carries messages between threads and runs the loops that wait for them. A thread's queue holds
 * messages sent from other threads, posted items (messages or input events) and a pending quit,
 * guarded by the window system's mutex. fetchMessage serves them in that order, and the modal loop
 * is built on it. Window procedures and input events run with the mutex released, since they may
 * come back into these functions, so queue state has to be looked at again after such a call.
 */
#include "message_pump.h"

#include "kernel/termination.h"
#include "platform/kernel.h"
#include "window_lifecycle.h"

namespace pelmora::emu::window {

namespace {
// A window filter also admits the window's descendants, and a range of 0 to 0 admits every
// message. Both ends count: 0x100 to 0x108 takes 0x108 but not 0x109. Callers hold the mutex, as
// the window table is read here.
bool matches(const MSG& message, HWND filter, UINT filterMin, UINT filterMax) {
    auto& windows = WindowSystem::current().windows();
    if (filter && message.hwnd != filter && !windows.isDescendant(message.hwnd, filter))
        return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return message.message >= filterMin && message.message <= filterMax;
}

// Marks a sent message answered, also when its handler unwinds.
class SendCompletion {
public:
    SendCompletion(std::mutex& mutex, std::shared_ptr<SentMessage> sent)
        : mutex_(mutex), sent_(std::move(sent)) {}
    // Takes the mutex itself, so it must run while the thread does not hold it; the inner block in
    // handleIncoming sees to that. If the procedure throws, the sender gets the initial 0.
    ~SendCompletion() {
        std::lock_guard lock(mutex_);
        sent_->result = result;
        sent_->done = true;
        if (sent_->sender) sent_->sender->wake.notifyAll();
    }
    LRESULT result = 0;

private:
    std::mutex& mutex_;
    std::shared_ptr<SentMessage> sent_;
};

// Entered and left with the lock held. An entry is taken off the queue before the mutex is
// released, so a procedure that sends or fetches in turn cannot run the same message again.
void handleIncoming(std::unique_lock<std::mutex>& lock, ThreadQueue& self) {
    auto& system = WindowSystem::current();
    while (!self.incoming.empty()) {
        auto sent = self.incoming.front();
        self.incoming.pop_front();
        lock.unlock();
        {
            SendCompletion completion(system.mutex(), sent);
            completion.result = callProcedure(sent->target, sent->message, sent->wParam, sent->lParam);
        }
        lock.lock();
    }
}

// Whether a look into the queue would find something to do.
bool fetchable(const ThreadQueue& self, HWND filter, UINT filterMin, UINT filterMax) {
    if (!self.incoming.empty() || self.quitPosted) return true;
    // Input events count whatever the filter says, because fetchMessage runs them regardless of
    // it.
    for (auto& item : self.posted)
        if (item.event || matches(item.message, filter, filterMin, filterMax)) return true;
    return false;
}
}  // namespace

LRESULT callProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure;
    {
        // The procedure is copied out and the window lock dropped before the call, since the
        // procedure may use or destroy this very window.
        LockedWindow window(handle);
        if (!window) return 0;
        procedure = window->procedure;
    }
    if (!procedure) return defaultProcedure(handle, message, wParam, lParam);
    return procedure(handle, message, wParam, lParam);
}

LRESULT defaultProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT: {
            LockedWindow window(handle);
            if (window.missing()) return FALSE;
            const auto text = reinterpret_cast<LPCWSTR>(lParam);
            window->text = text ? std::u16string(text) : std::u16string();
            return TRUE;
        }
        case WM_GETTEXT: {
            LockedWindow window(handle);
            if (window.missing()) return 0;
            return copyText(window->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
        }
        case WM_GETTEXTLENGTH: {
            LockedWindow window(handle);
            return window.missing() ? 0 : static_cast<LRESULT>(window->text.size());
        }
        case WM_CLOSE: destroyWindow(handle); return 0;
        default: return 0;
    }
}

LRESULT dispatch(const MSG& message) {
    if (!message.hwnd) return 0;
    {
        LockedWindow target(message.hwnd);
        if (target.missing()) return 0;
        if (target->thread != target.system().currentQueue()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    return callProcedure(message.hwnd, message.message, message.wParam, message.lParam);
}

// True means that the message belonged to the dialog, whatever its procedure returned. The block
// ends before dispatch, which locks the window itself.
bool dialogMessage(HWND dialog, const MSG& message) {
    {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        if (message.hwnd != dialog && !system.windows().isDescendant(message.hwnd, dialog))
            return false;
    }
    dispatch(message);
    return true;
}

// The quit is a flag with one code, not a queue entry: postQuit(1) followed by postQuit(2) before
// a fetch yields a single quit with code 2.
void postQuit(int exitCode) {
    auto& system = WindowSystem::current();
    std::lock_guard lock(system.mutex());
    auto queue = system.currentQueue();
    queue->quitPosted = true;
    queue->quitCode = exitCode;
    queue->wake.notifyAll();
}

LRESULT sendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto target = system.windows().find(handle);
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto self = system.currentQueue();
    if (target->thread == self) {
        lock.unlock();
        return callProcedure(handle, message, wParam, lParam);
    }
    // An ended thread would never take the message, so waiting for it would not finish.
    if (!target->thread || target->thread->ended) return 0;
    // Shared between sender and receiver, so the entry outlives a sender that gives up before the
    // answer comes.
    auto sent = std::make_shared<SentMessage>(SentMessage{handle, message, wParam, lParam, 0, false, nullptr});
    sent->sender = self;
    target->thread->incoming.push_back(sent);
    target->thread->wake.notifyAll();
    ++self->sendsInFlight;
    struct InFlight {
        ThreadQueue& queue;
        ~InFlight() { --queue.sendsInFlight; }
    } inFlight{*self};
    for (;;) {
        // Without this, two threads sending to each other would both wait forever. It comes before
        // the test of done because the mutex is released inside, and the answer may arrive then.
        handleIncoming(lock, *self);
        if (sent->done) break;
        // Only a thread that is already unwinding cannot wait: it gives up on the answer.
        if (!self->wake.wait(lock, INFINITE, [&] { return sent->done || !self->incoming.empty(); }))
            return 0;
    }
    return sent->result;
}

bool postEvent(HWND handle, std::function<void()> event) {
    LockedWindow target(handle);
    if (!target || !target->thread || target->thread->ended) return false;
    PostedItem item;
    item.message.hwnd = handle;
    item.event = std::move(event);
    target->thread->posted.push_back(std::move(item));
    target->thread->wake.notifyAll();
    return true;
}

// Each pass handles sent messages, tests `until`, then walks the posted items. With A, event E and
// B queued and a filter that admits only B, it skips A, runs E, starts over and returns B; A stays
// queued. Events are used up even when `remove` is false.
Fetched fetchMessage(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove,
                     bool wait, const std::function<bool()>& until) {
    kernel::terminationPoint();
    auto& system = WindowSystem::current();
    std::unique_lock lock(system.mutex());
    auto self = system.currentQueue();
    for (;;) {
        handleIncoming(lock, *self);
        if (until && until()) return Fetched::none;
        bool ranEvent = false;
        for (auto it = self->posted.begin(); it != self->posted.end(); ++it) {
            if (it->event) {
                auto event = std::move(it->event);
                // Erased before the event runs, as the event may fetch from this same queue. That
                // can also invalidate the iterator, hence the fresh pass afterwards.
                self->posted.erase(it);
                lock.unlock();
                event();
                lock.lock();
                ranEvent = true;
                break;
            }
            if (matches(it->message, filter, filterMin, filterMax)) {
                if (out) *out = it->message;
                if (remove) self->posted.erase(it);
                return Fetched::message;
            }
        }
        if (ranEvent) continue;
        // Reached only when no posted message matches, so a quit does not overtake messages the
        // caller would accept.
        if (self->quitPosted) {
            if (out) {
                *out = MSG{};
                out->message = WM_QUIT;
                out->wParam = static_cast<WPARAM>(self->quitCode);
            }
            if (remove) self->quitPosted = false;
            return Fetched::quit;
        }
        if (!wait) return Fetched::none;
        // Blocked here with nothing to do, the thread waits for input. Only a thread that is
        // already unwinding cannot wait: it finds nothing.
        if (!self->wake.wait(lock, INFINITE, [&] {
                return fetchable(*self, filter, filterMin, filterMax) || (until && until());
            }))
            return Fetched::none;
    }
}

bool runModalLoop(const std::function<bool()>& done, HWND dialog) {
    for (;;) {
        MSG message;
        switch (fetchMessage(&message, nullptr, 0, 0, true, true, done)) {
            // Either `done` holds or the thread could not wait; both count as a normal end.
            case Fetched::none: return true;
            case Fetched::quit: postQuit(static_cast<int>(message.wParam)); return false;
            case Fetched::message:
                // The break leaves the switch, not the loop, so a message the dialog took is not
                // dispatched twice.
                if (dialog && dialogMessage(dialog, message)) break;
                dispatch(message);
                break;
        }
    }
}

// Only wakes the thread: the state its condition reads must be changed beforehand, or it goes back
// to sleep.
void wakeOwner(const Window& window) {
    if (window.thread) window.thread->wake.notifyAll();
}

}  // namespace pelmora::emu::window
