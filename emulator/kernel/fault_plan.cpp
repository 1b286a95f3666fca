/*
 * Decides for each platform call that reaches the plan whether it runs, fails with a set error or
 * ends the process. A call is identified by the function name cut from its signature and by the
 * module and offset of its return address. The faults, the failure count and the recording share
 * one mutex; the atomic flag is derived from them, so each change that can alter it calls rearm
 * before unlocking. Calls coming from the engine or the platform library itself are neither
 * recorded nor failed.
 */
#include "fault_plan.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace pelmora::emu::kernel {

std::atomic<bool> FaultPlan::armed_{false};

namespace {

// The load address of the library holding `address`; null when none does.
const void* libraryBase(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

// The emulator's own libraries: the engine (this file's) and the platform library.
const void* engineBase() {
    // The address of a function defined in this file leads to the library this code was linked
    // into. The lookup runs once, on first use.
    static const void* base = libraryBase(reinterpret_cast<const void*>(&functionNameOf));
    return base;
}

const void* platformBase() {
    static const void* base = libraryBase(dlsym(RTLD_DEFAULT, "SetLastError"));
    return base;
}

}  // namespace

std::string_view functionNameOf(std::string_view signature) {
    // In "BOOL DeleteFileW(LPCWSTR)" the parenthesis is at 16; walking back over letters, digits
    // and underscores stops at the space, so start is 5 and the result "DeleteFileW".
    const auto open = signature.find('(');
    if (open == std::string_view::npos) return {};
    std::size_t end = open;
    while (end > 0 && signature[end - 1] == ' ') end--;
    std::size_t start = end;
    while (start > 0 && (std::isalnum(static_cast<unsigned char>(signature[start - 1])) ||
                         signature[start - 1] == '_'))
        start--;
    // A qualified or templated name ("ns::helper", "f<T>") is not a platform function's.
    if (start > 0 && (signature[start - 1] == ':' || signature[start - 1] == '>')) return {};
    return signature.substr(start, end - start);
}

FaultPlan& FaultPlan::instance() {
    static FaultPlan plan;
    return plan;
}

bool FaultPlan::isPlatformFunction(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, bool, std::less<>> known;
    std::lock_guard lock(mutex);
    if (auto found = known.find(name); found != known.end()) return found->second;
    // The test of platformBase() matters: without it, a name that resolves nowhere would compare
    // null with null and pass as a platform function. Negative answers are cached as well.
    const bool platform = !name.empty() && platformBase() &&
                          libraryBase(dlsym(RTLD_DEFAULT, name.c_str())) == platformBase();
    known.emplace(name, platform);
    return platform;
}

void FaultPlan::add(Fault fault) {
    if (!isPlatformFunction(fault.function))
        throw std::invalid_argument("no platform function is named " + fault.function);
    if (fault.count && *fault.count == 0)
        throw std::invalid_argument("a fault of " + fault.function + " needs a count above 0");
    std::lock_guard lock(mutex_);
    // A fault handed in again, for instance one copied from active(), starts counting its failures
    // from zero.
    fault.failed = 0;
    faults_.push_back(std::move(fault));
    rearm();
}

void FaultPlan::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    caused_ = 0;
    rearm();
}

void FaultPlan::replaceWorldFaults(std::vector<Fault> faults) {
    // All names are checked before the plan is touched, so a throw leaves the earlier world's
    // faults in force.
    for (const auto& fault : faults) {
        if (!isPlatformFunction(fault.function))
            throw std::invalid_argument("no platform function is named " + fault.function);
    }
    std::lock_guard lock(mutex_);
    // Faults set through add stay and keep their places ahead of the new world's faults; the
    // failure count is not reset.
    std::erase_if(faults_, [](const Fault& fault) { return fault.fromWorld; });
    for (auto& fault : faults) {
        fault.fromWorld = true;
        fault.failed = 0;
        faults_.push_back(std::move(fault));
    }
    rearm();
}

std::vector<Fault> FaultPlan::active() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

unsigned FaultPlan::failuresCaused() const {
    std::lock_guard lock(mutex_);
    return caused_;
}

void FaultPlan::startRecording() {
    std::lock_guard lock(mutex_);
    recording_ = true;
    recorded_.clear();
    rearm();
}

std::vector<RecordedCall> FaultPlan::stopRecording() {
    std::lock_guard lock(mutex_);
    recording_ = false;
    rearm();
    return std::move(recorded_);
}

// Called with mutex_ held, since it reads the recording state and the fault list.
void FaultPlan::rearm() { armed_.store(recording_ || !faults_.empty(), std::memory_order_relaxed); }

std::optional<DWORD> FaultPlan::take(const char* function, const void* caller) {
    Dl_info info{};
    if (!caller || !dladdr(caller, &info)) return std::nullopt;
    if (info.dli_fbase == engineBase() || info.dli_fbase == platformBase()) return std::nullopt;
    const std::string name(functionNameOf(function));
    if (!isPlatformFunction(name)) return std::nullopt;
    // The offset is the return address less the module's load address: a return to 0x7f0000001234
    // in a module loaded at 0x7f0000000000 gives 0x1234, whatever address the next load gets.
    CallSite site{info.dli_fname ? std::filesystem::path(info.dli_fname).filename().string() : "",
                  reinterpret_cast<std::uintptr_t>(caller) -
                      reinterpret_cast<std::uintptr_t>(info.dli_fbase)};

    std::lock_guard lock(mutex_);
    // Recorded before the faults are looked at, so the list holds calls that go on to fail as well
    // as those that run.
    if (recording_) recorded_.push_back({name, site});
    for (auto fault = faults_.begin(); fault != faults_.end(); ++fault) {
        if (fault->function != name || (fault->site && *fault->site != site)) continue;
        // The first matching fault settles the call, even when it only lets it through. With skip
        // 2 and count 1, two calls lower skip to 0 and run, the third fails, and count reaches 0
        // so the fault is removed.
        if (fault->skip > 0) {
            fault->skip--;
            return std::nullopt;
        }
        if (fault->endsProcess) {
            ::kill(::getpid(), SIGKILL);
            std::_Exit(128 + SIGKILL);  // not reached: the signal ends the process first
        }
        // Copied out because the erase below invalidates the fault.
        const DWORD error = fault->error;
        fault->failed++;
        caused_++;
        if (fault->count && --*fault->count == 0) faults_.erase(fault);
        // When the last fault is spent and nothing is recorded, this clears the flag, and later
        // calls no longer come here.
        rearm();
        return error;
    }
    return std::nullopt;
}

}  // namespace pelmora::emu::kernel
