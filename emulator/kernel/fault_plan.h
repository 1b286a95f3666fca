// The fault plan: platform functions told to fail as the device's can, with a given error, for
// the next N calls or always. The handheld's programs (the system libraries, and tests calling
// the platform as they do) meet the faults; the emulator's own use of its functions does not.
//
//     FaultPlan::instance().add({"RegSetValueExW", ERROR_CANTWRITE, 1});
//     // the next RegSetValueExW of any process returns ERROR_CANTWRITE
//
// A fault may end the process instead (endsProcess): the call is where a kill falls.
//
// A call checks the plan through faultFor at its boundary (kernel/platform_call.h). With no
// fault set and nothing recorded that is one relaxed atomic load.
//
// The plan also records the calls that could fail (function and call site), for the sweep that
// runs a road once per call with that call failing.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::kernel {

// Where a platform function was called from: the calling module's file name and the offset of
// the return address in it, stable across loads of the same library.
struct CallSite {
    std::string module;
    std::uintptr_t offset = 0;
    bool operator==(const CallSite&) const = default;
};

struct Fault {
    std::string function;
    DWORD error = 0;
    std::optional<unsigned> count;  // calls left to fail; nullopt: always
    // Calls of the function to let through before the first failure.
    unsigned skip = 0;
    // Only the calls from this site, when given.
    std::optional<CallSite> site;
    // Failures it has caused so far.
    unsigned failed = 0;
    // Set by the world.json the handheld booted with, for the whole session.
    bool fromWorld = false;
    // In place of failing, the call ends the whole process before it runs, as a kill does:
    // nothing of any thread runs after it and nothing is cleaned up. For trials of what the
    // next boot finds.
    bool endsProcess = false;

    static Fault of(std::string function, DWORD error, std::optional<unsigned> count) {
        Fault fault;
        fault.function = std::move(function);
        fault.error = error;
        fault.count = count;
        return fault;
    }
};

struct RecordedCall {
    std::string function;
    CallSite site;
};

class FaultPlan {
public:
    static FaultPlan& instance();

    // Throws std::invalid_argument naming the function when it is no platform function, or
    // when count is 0.
    void add(Fault fault);
    void clear();
    // The faults of a world.json, in place of those of the world before.
    void replaceWorldFaults(std::vector<Fault> faults);
    // The faults still to come, in the order they were set.
    std::vector<Fault> active() const;
    // Failures caused since the last clear, spent faults included.
    unsigned failuresCaused() const;

    // Records every call that meets the plan until stopRecording; returns them in call order.
    void startRecording();
    std::vector<RecordedCall> stopRecording();

    // Whether `name` is a function of the platform library.
    static bool isPlatformFunction(const std::string& name);

    // True when a fault is set or calls are recorded: the one check on every call.
    static bool armed() { return armed_.load(std::memory_order_relaxed); }
    // The error `function` (as the boundary names it: its signature) fails with when called
    // from `caller`, a return address; nullopt to run the call.
    std::optional<DWORD> take(const char* function, const void* caller);

private:
    void rearm();

    static std::atomic<bool> armed_;
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    unsigned caused_ = 0;
    bool recording_ = false;
    std::vector<RecordedCall> recorded_;
};

// The boundary's check: nullopt unless the plan fails this call.
inline std::optional<DWORD> faultFor(const char* function, const void* caller) {
    if (!FaultPlan::armed()) [[likely]]
        return std::nullopt;
    return FaultPlan::instance().take(function, caller);
}

// The platform function's name in a boundary's signature text ("BOOL DeleteFileW(LPCWSTR)"):
// the identifier before the parameter list; empty when there is none.
std::string_view functionNameOf(std::string_view signature);

}  // namespace pelmora::emu::kernel
