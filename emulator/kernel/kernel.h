// The kernel of the emulated handheld: its handle table, version settings, tick count and
// idle detection. Threads live in Threads (threads.h), modules in Modules (modules.h), debug
// output in DebugOutput (debug_output.h).
#pragma once

#include <chrono>

#include "handheld/handheld.h"
#include "handle_table.h"
#include "idle_monitor.h"
#include "process.h"
#include "version_settings.h"

namespace pelmora::emu::kernel {

class Kernel : public Component {
public:
    explicit Kernel(Handheld& handheld);

    HandleTable& handles() { return handles_; }
    VersionSettings& version() { return version_; }
    void setOsBuildNumber(DWORD build) { version_.setBuildNumber(build); }

    Processes& processes() { return processes_; }

    // Pending simulated activity of other subsystems.
    IdleMonitor& idleMonitor() { return idleMonitor_; }
    PendingActivity beginActivity() { return idleMonitor_.beginActivity(); }

    // Idle: every emulated thread (other than the caller) has ended or waits forever (a Sleep or
    // a wait with a time-out counts as pending), and no subsystem has activity pending.
    bool idle();
    // Waits until idle; false when `timeout` passed first. For the thread that drives the
    // handheld (a test, a script), not for its emulated threads.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

    // Milliseconds since the handheld booted (or since it was opened, before the first boot).
    DWORD tickCount() const;

    void powerOn() override;
    void powerOff() override;

private:
    Handheld& handheld_;
    HandleTable handles_;
    VersionSettings version_;
    IdleMonitor idleMonitor_;
    Processes processes_;
    std::atomic<std::chrono::steady_clock::rep> bootTime_;
};

// The kernel of the open handheld; throws NoHandheldError when none is open.
Kernel& kernel();

}  // namespace pelmora::emu::kernel
