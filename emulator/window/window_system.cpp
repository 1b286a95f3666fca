/*
 * Keeps the state that windows share and clears it up when a window, a thread, a process or the
 * whole handheld goes away. A thread gets its queue from currentQueue(), which stores it both in a
 * thread_local holder and in queues_; when the thread ends, the holder's destructor leads to
 * threadEnded(), which discards the thread's windows. Power-off and destruction go through
 * discardAll(), which relies on the same discardWindow(). Where both locks are needed,
 * liveSystemMutex is taken before mutex_. The kernel's idle check calls windowWorkPending(), which
 * takes mutex_ itself.
 */
#include "window_system.h"

#include <atomic>

#include "kernel/kernel.h"
#include "property_sheet.h"

namespace pelmora::emu::window {

namespace {
static RegisterComponent<WindowSystem> registration{boot_order::windowSystem};

// Threads that end tell the window system of their time through this; it outlives every
// handheld.
std::mutex liveSystemMutex;
WindowSystem* liveSystem = nullptr;
// Starts at 1, so the 0 of a holder that has no queue yet matches no system.
std::atomic<unsigned> nextGeneration{1};

struct ThreadQueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    unsigned generation = 0;
    ~ThreadQueueHolder() {
        if (!queue) return;
        std::lock_guard guard(liveSystemMutex);
        // A thread may outlive the system its queue was made for; the generation keeps a newer
        // system from being handed that queue.
        if (liveSystem && liveSystem->generation() == generation) liveSystem->threadEnded(queue);
    }
};
thread_local ThreadQueueHolder threadQueueHolder;

void failPendingSends(ThreadQueue& queue) {
    for (auto& sent : queue.incoming) {
        sent->result = 0;
        sent->done = true;
        if (sent->sender) sent->sender->wake.notifyAll();
    }
    queue.incoming.clear();
}
}  // namespace

HCURSOR arrowCursor() { return reinterpret_cast<HCURSOR>(uintptr_t{0x7F00}); }
HCURSOR waitCursor() { return reinterpret_cast<HCURSOR>(uintptr_t{0x7F02}); }

WindowSystem::WindowSystem(Handheld& handheld)
    : presenter_(std::make_shared<ConsoleMessageBoxPresenter>()),
      cursor_(arrowCursor()),
      generation_(nextGeneration++),
      idleCheck_(handheld.get<kernel::Kernel>().idleMonitor().addPendingCheck(
          [this] { return windowWorkPending(); })) {
    // The kernel keeps its listeners for good: one that outlives this window system does nothing.
    handheld.get<kernel::Kernel>().processes().onEnd([this, generation = generation_](kernel::Process& process) {
        std::lock_guard guard(liveSystemMutex);
        // The test of liveSystem comes first because `this` may be gone by now; the generation
        // then tells apart a later system built at the same address.
        if (liveSystem != this || generation_ != generation) return;
        std::lock_guard lock(mutex_);
        if (cursorOwner_ == process.id()) {
            cursor_ = arrowCursor();
            cursorOwner_ = 0;
        }
    });
    std::lock_guard guard(liveSystemMutex);
    liveSystem = this;
}

WindowSystem::~WindowSystem() {
    // Held through the teardown, so a thread ending meanwhile either finishes in threadEnded()
    // first or finds this system no longer live.
    std::lock_guard guard(liveSystemMutex);
    discardAll();
    if (liveSystem == this) liveSystem = nullptr;
}

WindowSystem& WindowSystem::current() { return Handheld::current().get<WindowSystem>(); }

void WindowSystem::powerOn() {
    std::lock_guard lock(mutex_);
    cursor_ = arrowCursor();
    cursorOwner_ = 0;
}

void WindowSystem::powerOff() { discardAll(); }

void WindowSystem::discardAll() {
    // One discard can take children and owned windows with it, so the loop fetches the first
    // remaining window each time instead of walking one snapshot.
    std::lock_guard lock(mutex_);
    while (!windows_.empty()) discardWindow(windows_.all().front()->handle);
    menus_.clear();
    sheets_.clear();
    propertyPages_ = {};
    messageBoxes_.clear();
    for (auto& [thread, queue] : queues_) queue->wake.notifyAll();
}

std::shared_ptr<ThreadQueue> WindowSystem::currentQueue() {
    auto& holder = threadQueueHolder;
    if (holder.queue && holder.generation == generation_ && !holder.queue->ended)
        return holder.queue;
    holder.queue = std::make_shared<ThreadQueue>();
    holder.generation = generation_;
    queues_[holder.queue->thread] = holder.queue;
    return holder.queue;
}

std::shared_ptr<ThreadQueue> WindowSystem::queueOf(std::thread::id thread) const {
    auto found = queues_.find(thread);
    return found == queues_.end() ? nullptr : found->second;
}

void WindowSystem::discardWindow(HWND handle) {
    auto window = windows_.find(handle);
    if (!window) return;
    window->destroying = true;
    // Works on a copy because each nested call erases its handle from window->children.
    for (HWND child : std::vector<HWND>(window->children)) discardWindow(child);
    // all() is a snapshot: a window that a nested call has already removed can still be read here,
    // and discarding it again returns at once.
    for (auto& other : windows_.all())
        if (other->owner == handle && !other->isChild()) discardWindow(other->handle);
    if (auto parent = windows_.find(window->parent)) std::erase(parent->children, handle);
    // Senders waiting on this window get 0.
    if (window->thread) {
        auto& incoming = window->thread->incoming;
        for (auto it = incoming.begin(); it != incoming.end();) {
            if ((*it)->target == handle) {
                (*it)->done = true;
                (*it)->result = 0;
                if ((*it)->sender) (*it)->sender->wake.notifyAll();
                it = incoming.erase(it);
            } else {
                ++it;
            }
        }
        window->thread->wake.notifyAll();
    }
    messageBoxes_.erase(handle);
    sheets_.erase(handle);
    if (foreground_ == handle) foreground_ = nullptr;
    if (focus_ == handle) focus_ = nullptr;
    if (capture_ == handle) capture_ = nullptr;
    if (penWindow_ == handle) penWindow_ = nullptr;
    if (inputPanel_ == handle) inputPanel_ = nullptr;
    // Removed last, so that the children discarded above could still find their parent and unlink
    // themselves.
    windows_.remove(handle);
}

void WindowSystem::threadEnded(const std::shared_ptr<ThreadQueue>& queue) {
    std::lock_guard lock(mutex_);
    queue->ended = true;
    for (auto& window : windows_.all())
        if (window->thread == queue && windows_.find(window->handle)) discardWindow(window->handle);
    failPendingSends(*queue);
    queues_.erase(queue->thread);
}

void WindowSystem::setPresenter(std::shared_ptr<MessageBoxPresenter> presenter) {
    std::lock_guard lock(mutex_);
    // Null brings back the console presenter, so presenter_ is never null.
    presenter_ = presenter ? std::move(presenter) : std::make_shared<ConsoleMessageBoxPresenter>();
}

bool WindowSystem::windowWorkPending() {
    const kernel::ThreadState* self = kernel::ThreadState::currentOrNull();
    std::lock_guard lock(mutex_);
    for (auto& [thread, queue] : queues_) {
        if (queue->ended) continue;
        // Asked before the calling thread is skipped below, so work held in its own queue counts
        // too.
        if (queue->holdsWork()) return true;
        // Host threads that use windows (a front end's, a test's) are not emulated threads,
        // so the kernel does not watch them by itself.
        if (queue->owner.get() == self) continue;
        const auto activity = queue->owner->activity();
        // An emulated thread that has ended still has to take its windows with it.
        if (activity == kernel::Activity::ended) return true;
        if (queue->owner->emulated()) continue;
        if (activity != kernel::Activity::waitingForever) return true;
    }
    return false;
}

}  // namespace pelmora::emu::window
