// Processes of the handheld: each host (control panel, services host, cabinet installer) runs as
// one. A thread belongs to the process that created it; what the platform keeps per process
// (the Winsock start count, module reference counts) is the process's own.
//
//     auto process = kernel().processes().create(u"ctlpnl.exe");
//     {
//         ProcessScope scope(process);  // the calling thread runs in it for the scope...
//         callEntryRoutine();           // ...and every thread it creates belongs to it
//     }
//     threads.start(routine, false, process);  // or a new thread of the process
//     kernel().processes().end(*process);      // gives back what it still holds
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::kernel {

class Process {
public:
    Process(DWORD id, std::u16string name, std::uint64_t powerCycle)
        : id_(id), name_(std::move(name)), powerCycle_(powerCycle) {}
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    DWORD id() const { return id_; }
    const std::u16string& name() const { return name_; }
    std::uint64_t powerCycle() const { return powerCycle_; }
    bool ended() const { return ended_.load(); }

    // What a subsystem keeps for this process, made on first use.
    template <class State>
    State& state() {
        std::lock_guard lock(mutex_);
        auto& slot = states_[std::type_index(typeid(State))];
        if (!slot) slot = std::make_shared<State>();
        return *static_cast<State*>(slot.get());
    }

private:
    friend class Processes;
    const DWORD id_;
    const std::u16string name_;
    const std::uint64_t powerCycle_;
    std::atomic<bool> ended_{false};
    std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

// The processes of one power cycle. A thread outside every host process (a test's thread, a
// front end's) belongs to the shell process.
class Processes {
public:
    using EndListener = std::function<void(Process&)>;

    Processes();

    std::shared_ptr<Process> create(std::u16string name);
    // The calling thread's process.
    std::shared_ptr<Process> current() const;
    std::shared_ptr<Process> shell() const;
    // Ends the process: everyone who listens gives back what the process held.
    void end(Process& process);
    // Called with each process that ends (not with the processes a power cycle drops).
    void onEnd(EndListener listener);

    // A new power cycle: every process of the last one is gone.
    void reset();

private:
    mutable std::mutex mutex_;
    std::uint64_t powerCycle_ = 0;
    std::shared_ptr<Process> shell_;
    std::vector<EndListener> listeners_;
};

// Runs the calling thread in `process` until the scope ends.
class ProcessScope {
public:
    explicit ProcessScope(std::shared_ptr<Process> process);
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    std::shared_ptr<Process> previous_;
};

}  // namespace pelmora::emu::kernel
