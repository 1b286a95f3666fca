/*
 * Creates processes with ids and power-cycle numbers from counters that all Processes objects
 * share, and attaches them to threads through ThreadState. A process counts as current only while
 * its cycle number matches, so a reset drops old ones without visiting any thread. Ending a
 * process runs the registered listeners.
 */
#include "process.h"

#include "thread_state.h"

namespace pelmora::emu::kernel {

namespace {
std::atomic<std::uint64_t> lastPowerCycle{0};
std::atomic<DWORD> lastProcessId{0x40};
// fetch_add returns the old value, so the first id is 0x40 + 0x10 = 0x50.
DWORD nextProcessId() { return lastProcessId.fetch_add(0x10) + 0x10; }
}  // namespace

Processes::Processes() { reset(); }

std::shared_ptr<Process> Processes::create(std::u16string name) {
    std::lock_guard lock(mutex_);
    return std::make_shared<Process>(nextProcessId(), std::move(name), powerCycle_);
}

std::shared_ptr<Process> Processes::current() const {
    std::lock_guard lock(mutex_);
    // A process of an earlier power cycle (or of another handheld) is gone.
    if (ThreadState* self = ThreadState::currentOrNull())
        if (auto process = self->process(); process && process->powerCycle() == powerCycle_)
            return process;
    return shell_;
}

std::shared_ptr<Process> Processes::shell() const {
    std::lock_guard lock(mutex_);
    return shell_;
}

void Processes::end(Process& process) {
    // The exchange lets one caller through, so a process's listeners are not run twice.
    if (process.ended_.exchange(true)) return;
    std::vector<EndListener> listeners;
    {
        std::lock_guard lock(mutex_);
        // Copied so that listeners run without mutex_, which is not recursive: one may call
        // current() or onEnd().
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(process);
}

void Processes::onEnd(EndListener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

void Processes::reset() {
    std::lock_guard lock(mutex_);
    powerCycle_ = ++lastPowerCycle;
    shell_ = std::make_shared<Process>(nextProcessId(), u"shell32.exe", powerCycle_);
}

ProcessScope::ProcessScope(std::shared_ptr<Process> process) {
    ThreadState& self = ThreadState::current();
    previous_ = self.process();
    self.setProcess(std::move(process));
}

// Must run on the thread that built the scope, whose process it restores.
ProcessScope::~ProcessScope() { ThreadState::current().setProcess(std::move(previous_)); }

}  // namespace pelmora::emu::kernel
