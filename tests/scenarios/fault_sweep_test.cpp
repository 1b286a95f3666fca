// The fault sweep: each road of the system (the README's binding of the GPS receiver, binding
// the scanner, the change of port, the Settings switches, a boot with stored bindings) is run
// once to list every platform call it makes from the system's libraries, then once per call
// site with the first call there failing. Every run must end with the handheld whole: no
// crash or hang, no binding half written, no port registered without its binding, and every
// module reference, Winsock start, handle, LocalAlloc block and COM object given back.
//
// Each run is a child process of its own, forked from a parent that never opens a handheld, so
// that the system libraries' module state starts fresh every time; a few run at once.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/store_paths.h"
#include "emulator/bluetooth/bluetooth_stack.h"
#include "emulator/com/com_accounting.h"
#include "emulator/devices/device_manager.h"
#include "emulator/kernel/debug_output.h"
#include "emulator/kernel/fault_plan.h"
#include "emulator/kernel/kernel.h"
#include "emulator/kernel/local_blocks.h"
#include "emulator/kernel/modules.h"
#include "emulator/script/session.h"
#include "emulator/script/tokenizer.h"
#include "emulator/script/transcript.h"
#include "emulator/window/message_box.h"
#include "emulator/window/window_system.h"
#include "platform/registry.h"
#include "platform/winsock.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace pelmora::emu;
using kernel::CallSite;
using kernel::Fault;
using kernel::FaultPlan;

namespace {

struct Road {
    const char* name;
    const char* script;  // under the tests' folder
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

const Road roads[] = {
    {"ReadmeGps", "scenarios/scripts/sweep/readme_gps.script"},
    {"BindScanner", "../examples/bind_scanner.script"},
    {"ChangeOfPort", "scenarios/scripts/applet/change_port_and_delete.script"},
    {"SettingsSwitches", "scenarios/scripts/applet/settings.script"},
    {"BootWithBindings", "../examples/restore.script"},
};

const std::set<std::string> systemModules = {"pelmoracpl.cpl", "pelmorasvc.dll", "pelmorasetup.dll"};

// The error a call fails with in the sweep: what the device gives for that kind of function.
DWORD sweepErrorFor(const std::string& function) {
    if (function == "LocalAlloc" || function == "CoTaskMemAlloc" || function == "CreateThread")
        return ERROR_NOT_ENOUGH_MEMORY;
    if (function == "CoCreateInstance" || function == "CoInitializeEx") return 0x8007000Eu;  // E_OUTOFMEMORY
    if (function.starts_with("RegSet") || function.starts_with("RegCreate") ||
        function.starts_with("RegDelete"))
        return ERROR_CANTWRITE;
    if (function.starts_with("Reg")) return ERROR_CANTREAD;
    if (function.starts_with("WSA") || function == "socket" || function == "setsockopt" ||
        function == "getsockopt" || function == "connect" || function == "closesocket")
        return WSAENETDOWN;
    if (function == "LoadLibraryW" || function == "LoadLibraryExW") return ERROR_MOD_NOT_FOUND;
    return ERROR_GEN_FAILURE;
}

// What a release function keeps when it fails, as the start of the problem that names it;
// empty for other functions.
std::string keptWhenFailing(const std::string& function) {
    if (function == "FreeLibrary") return "module references";
    if (function == "CloseHandle" || function == "RegCloseKey" || function == "closesocket" ||
        function == "WSALookupServiceEnd" || function == "CloseMsgQueue")
        return "handles open";
    if (function == "WSACleanup") return "Winsock starts";
    if (function == "LocalFree") return "LocalAlloc blocks";
    if (function == "DeregisterDevice") return "port ";
    return {};
}

// Outcomes the sweep finds and that are not mended yet, each with why. An entry holds while
// some run of its road with its function failing (from the named library) gives a problem
// that begins as it says; the sweep fails when an entry no longer happens, so that a mend
// removes its entry.
struct KnownOutcome {
    const char* road;
    const char* failing;  // "FUNCTION at LIBRARY"
    const char* problem;  // how the problem begins
    const char* why;
};

// The save's faults, the same on both roads that bind.
#define SAVE_OUTCOMES(road)                                                                        \
    {road, "RegSetValueExW at pelmoracpl.cpl", "binding ",                                       \
     "a save that stops at a failed write keeps the values written before it; the binding "     \
     "should be whole or absent to every reader"},                                              \
    {road, "CryptProtectData at pelmoracpl.cpl", "binding ",                                     \
     "the PIN that cannot be sealed stops the save after Name and Port"}

const KnownOutcome knownOutcomes[] = {
    SAVE_OUTCOMES("ReadmeGps"),
    SAVE_OUTCOMES("BindScanner"),
    {"ChangeOfPort", "RegOpenKeyExW at pelmoracpl.cpl", "port ",
     "a change of port whose store write fails keeps the new port registered while the store "
     "names the old one"},
    {"ChangeOfPort", "RegSetValueExW at pelmoracpl.cpl", "port ",
     "a change of port whose store write fails keeps the new port registered while the store "
     "names the old one"},
    {"ChangeOfPort", "RegSetValueExW at pelmorasvc.dll", "port ",
     "the restore cannot write the fresh PortHandle: the applet later deregisters the old "
     "handle, and the port it cannot name stays"},
    {"ChangeOfPort", "RegQueryValueExW at pelmoracpl.cpl", "port ",
     "the load cannot read PortHandle, the only record of the port's handle: the move cannot "
     "remove the old port"},
};

// What one child reports, one item a line.
struct RunReport {
    std::vector<kernel::RecordedCall> calls;  // the recording run's
    unsigned failures = 0;                    // failures the fault caused
    unsigned stepsFailed = 0;
    std::vector<std::string> problems;
    std::string firstFailedStep;             // as the transcript shows it, secrets as ***
    std::vector<std::string> said;           // boxes ("[caption] text") and debug lines
    long handles = 0, localBlocks = 0, comObjects = 0, comBlocks = 0, modulesLeft = 0, winsockLeft = 0;
};

std::string encode(const RunReport& report) {
    std::ostringstream out;
    for (const auto& call : report.calls)
        out << "call " << call.function << ' ' << call.site.module << ' ' << call.site.offset << '\n';
    out << "failures " << report.failures << "\nsteps " << report.stepsFailed << '\n';
    out << "held " << report.handles << ' ' << report.localBlocks << ' ' << report.comObjects << ' '
        << report.comBlocks << ' ' << report.modulesLeft << ' ' << report.winsockLeft << '\n';
    for (const auto& problem : report.problems) out << "problem " << problem << '\n';
    if (!report.firstFailedStep.empty()) out << "step " << report.firstFailedStep << '\n';
    for (const auto& line : report.said) out << "said " << line << '\n';
    return out.str();
}

RunReport decode(const std::string& text) {
    RunReport report;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "call") {
            kernel::RecordedCall call;
            words >> call.function >> call.site.module >> call.site.offset;
            report.calls.push_back(call);
        } else if (kind == "failures") {
            words >> report.failures;
        } else if (kind == "steps") {
            words >> report.stepsFailed;
        } else if (kind == "held") {
            words >> report.handles >> report.localBlocks >> report.comObjects >> report.comBlocks >>
                report.modulesLeft >> report.winsockLeft;
        } else if (kind == "problem") {
            report.problems.push_back(line.substr(8));
        } else if (kind == "step") {
            report.firstFailedStep = line.substr(5);
        } else if (kind == "said") {
            report.said.push_back(line.substr(5));
        }
    }
    return report;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string text8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? char(c) : '?';
    return out;
}

// The binding keys of the store with the names of their values.
std::map<std::string, std::map<std::string, std::vector<BYTE>>> storedBindings() {
    std::map<std::string, std::map<std::string, std::vector<BYTE>>> bindings;
    HKEY container;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, STORE_DEVICE_KEY, 0, 0, &container) != ERROR_SUCCESS)
        return bindings;
    for (DWORD index = 0;; index++) {
        WCHAR name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(container, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        auto& values = bindings[text8(std::u16string(name, length))];
        HKEY key;
        if (RegOpenKeyExW(container, name, 0, 0, &key) != ERROR_SUCCESS) continue;
        for (DWORD valueIndex = 0;; valueIndex++) {
            WCHAR valueName[256];
            DWORD nameLength = 256, bytes = 0;
            BYTE data[2048];
            bytes = sizeof data;
            if (RegEnumValueW(key, valueIndex, valueName, &nameLength, nullptr, nullptr, data, &bytes) !=
                ERROR_SUCCESS)
                break;
            values[text8(std::u16string(valueName, nameLength))] = std::vector<BYTE>(data, data + bytes);
        }
        RegCloseKey(key);
    }
    RegCloseKey(container);
    return bindings;
}

std::string portOf(const std::vector<BYTE>& value) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        const char16_t c = char16_t(value[i] | value[i + 1] << 8);
        if (!c) break;
        text += c;
    }
    return text8(text);
}

// The store and the device manager agree, and no binding the road wrote is half written: a
// binding key holds every value a save writes, or the road found it so (a fixture's key, made
// by hand, may lack "Name" and "PortHandle").
void checkStore(Handheld& handheld, const std::set<std::string>& fixtureKeys, RunReport& report) {
    const auto bindings = storedBindings();
    std::set<std::string> boundPorts;
    for (const auto& [key, values] : bindings) {
        if (!fixtureKeys.count(key))
            for (const char* needed : {"Name", "Port", "ServerChannel", "PortHandle"})
                if (!values.count(needed))
                    report.problems.push_back("binding " + key + " was left without " + needed);
        if (values.count("pin") != values.count("pinlen"))
            report.problems.push_back("binding " + key + " has one of pin and pinlen");
        if (auto port = values.find("Port"); port != values.end()) boundPorts.insert(portOf(port->second));
    }
    for (const auto& device : handheld.get<devices::DeviceManager>().activeDevices()) {
        if (!device.portRecord) continue;  // not a Bluetooth serial port
        std::string name = text8(device.name);
        if (name.ends_with(":")) name.pop_back();
        if (!boundPorts.count(name)) report.problems.push_back("port " + name + " is registered without its binding");
    }
}

// Boxes wait for the script's answer, as in a script session, and are remembered.
class RememberingPresenter : public window::MessageBoxPresenter {
public:
    explicit RememberingPresenter(std::vector<std::string>& said) : said_(said) {}
    std::optional<int> present(const window::MessageBoxView& box) override {
        said_.push_back("[" + text8(box.caption) + "] " + text8(box.text));
        return std::nullopt;
    }

private:
    std::vector<std::string>& said_;
};

// The step as the transcript shows it: a PIN typed is never in the test's output.
std::string shownStep(const std::vector<std::string>& tokens) {
    const auto found = script::StepRegistry::instance().find(tokens);
    if (!found) return tokens.front();
    return script::Transcript::shown(tokens, found->second, *found->first);
}

// One run of a road in this (child) process.
RunReport runRoad(const Road& road, const fs::path& folder, const std::optional<Fault>& fault,
                  bool record) {
    RunReport report;
    const fs::path script = fs::path(PELMORA_TESTS_DIR) / road.script;
    const long blocksBefore = kernel::LocalBlocks::live();
    const auto comBefore = com::ComAccounting::instance().usage();
    {
        script::Session session(folder / "handheld", script.parent_path());
        auto& handheld = session.handheld();
        handheld.get<window::WindowSystem>().setPresenter(std::make_shared<RememberingPresenter>(report.said));
        std::set<std::string> fixtureKeys;
        bool booted = false;
        long winsockLeft = 0;
        handheld.get<kernel::Kernel>().processes().onEnd([&](kernel::Process& process) {
            winsockLeft += bluetooth::BluetoothStack::winsock(process).startCount();
        });
        bool onTheRoad = true;
        auto step = [&](std::vector<std::string> tokens) {
            if (tokens.front() == "boot" && !booted) {
                booted = true;
                for (const auto& [key, values] : storedBindings()) fixtureKeys.insert(key);
            }
            script::StepOutcome outcome;
            try {
                outcome = session.runStep(tokens);
            } catch (const std::exception& error) {
                outcome = script::StepOutcome::failed("a step that runs", error.what());
            }
            if (outcome.held || !onTheRoad) return;
            if (!report.stepsFailed++)
                report.firstFailedStep = shownStep(tokens) + ": expected " + outcome.expected + ", found " + outcome.found;
        };
        // The boxes still open answered one at a time, so that the work behind each goes on to
        // its end, as a user does before closing the control panel.
        auto answerBoxes = [&] {
            for (int box = 0; box < 4; box++) {
                script::StepOutcome none;
                try {
                    none = session.runStep({"expect", "nomessagebox"});
                } catch (const std::exception&) {
                }
                if (none.held) break;
                step({"answer", "ok"});
                step({"wait", "5"});
            }
            // A dialog still open (the PIN's, the COM port's) is cancelled: the applet's exit
            // would end the thread that waits in it by force.
            for (const char* cancel : {"1015", "1009"}) {
                script::StepOutcome tapped;
                try {
                    tapped = session.runStep({"tap", cancel});
                } catch (const std::exception&) {
                }
                if (tapped.held) step({"wait", "5"});
            }
        };
        if (record) FaultPlan::instance().startRecording();
        if (fault) FaultPlan::instance().add(*fault);
        std::istringstream lines(readText(script));
        std::string line;
        while (std::getline(lines, line)) {
            auto tokens = script::tokenize(line);
            if (tokens.empty()) continue;
            // A run that is never idle again shows in its time-out; keep it short.
            if (tokens == std::vector<std::string>{"wait"}) tokens.push_back("5");
            if (tokens.front() == "exit") answerBoxes();
            step(tokens);
        }
        if (record) report.calls = FaultPlan::instance().stopRecording();
        report.failures = FaultPlan::instance().failuresCaused();
        FaultPlan::instance().clear();
        onTheRoad = false;
        // Whatever the road left open: its boxes answered, the control panel closed.
        answerBoxes();
        step({"exit"});
        step({"wait", "5"});
        if (handheld.running()) {
            for (const auto& line : handheld.get<kernel::DebugOutput>().lines()) report.said.push_back(line);
            checkStore(handheld, fixtureKeys, report);
            report.handles = long(handheld.get<kernel::Kernel>().handles().size());
            step({"shutdown"});
        }
        report.modulesLeft = handheld.get<kernel::Modules>().referencesLeftAtEnd();
        report.winsockLeft = winsockLeft;
    }
    report.localBlocks = kernel::LocalBlocks::live() - blocksBefore;
    const auto comAfter = com::ComAccounting::instance().usage();
    report.comObjects = long(comAfter.liveObjects) - long(comBefore.liveObjects);
    report.comBlocks = long(comAfter.liveAllocations) - long(comBefore.liveAllocations);
    return report;
}

// A child that runs the road and reports through a file.
struct Child {
    pid_t pid = -1;
    std::unique_ptr<pelmora::testing::TempFolder> folder;
    std::string label;
    std::chrono::steady_clock::time_point started;
};

Child startChild(const Road& road, const std::optional<Fault>& fault, bool record, std::string label) {
    Child child;
    child.folder = std::make_unique<pelmora::testing::TempFolder>("pelmora-sweep");
    child.label = std::move(label);
    child.started = std::chrono::steady_clock::now();
    std::cout.flush();
    std::cerr.flush();
    child.pid = fork();
    if (child.pid == 0) {
        int status = 0;
        try {
            const RunReport report = runRoad(road, child.folder->path(), fault, record);
            std::ofstream(child.folder->path() / "report.txt") << encode(report);
        } catch (const std::exception& error) {
            std::ofstream(child.folder->path() / "report.txt") << "problem the run stopped: " << error.what() << '\n';
            status = 3;
        }
        std::_Exit(status);
    }
    return child;
}

constexpr auto childTimeLimit = std::chrono::seconds(60);

RunReport finishChild(Child& child) {
    int status = 0;
    while (true) {
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) break;
        if (std::chrono::steady_clock::now() - child.started > childTimeLimit) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            RunReport hung;
            hung.problems.push_back("the run did not end within a minute");
            return hung;
        }
        usleep(2000);
    }
    RunReport report = decode(readText(child.folder->path() / "report.txt"));
    if (WIFSIGNALED(status))
        report.problems.push_back("the run crashed with signal " + std::to_string(WTERMSIG(status)));
    else if (WEXITSTATUS(status) != 0 && report.problems.empty())
        report.problems.push_back("the run exited with " + std::to_string(WEXITSTATUS(status)));
    return report;
}

class FaultSweep : public ::testing::TestWithParam<Road> {
protected:
    static void SetUpTestSuite() {
        // Remote devices answer at once: the sweep waits for states, not for the radio.
        setenv("PELMORA_BT_TIME_SCALE", "0", 1);
    }
};

TEST_P(FaultSweep, EveryCallOfTheRoadFailsOnceAndTheHandheldStaysWhole) {
    const Road& road = GetParam();
    Child recording = startChild(road, std::nullopt, true, "clean");
    const RunReport clean = finishChild(recording);
    ASSERT_TRUE(clean.problems.empty()) << "the road itself: " << clean.problems.front();
    ASSERT_EQ(clean.stepsFailed, 0u) << "every step of the road holds without faults; the first that failed: "
                                     << clean.firstFailedStep;

    // Each call site of the system's libraries once, in the order the road first reaches it.
    std::vector<kernel::RecordedCall> sites;
    for (const auto& call : clean.calls) {
        if (!systemModules.count(call.site.module)) continue;
        const bool seen = std::any_of(sites.begin(), sites.end(), [&](const auto& site) {
            return site.function == call.function && site.site == call.site;
        });
        if (!seen) sites.push_back(call);
    }
    ASSERT_FALSE(sites.empty());

    // A run spends most of its time waiting for the handheld to settle, not computing: more
    // runs at once than a quarter of the cores keep them busy.
    const unsigned parallel = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
    std::vector<std::pair<Child, const kernel::RecordedCall*>> running;
    unsigned reached = 0, changed = 0, withProblems = 0;
    std::map<std::string, unsigned> perFunction;
    std::vector<std::string> silent;
    std::set<const KnownOutcome*> happened;
    unsigned knownRuns = 0;
    auto collect = [&](std::pair<Child, const kernel::RecordedCall*>& entry) {
        const RunReport run = finishChild(entry.first);
        const std::string& function = entry.second->function;
        // A release that fails keeps what it would have released: that one is the fault's.
        const std::string kept = keptWhenFailing(function);
        std::vector<std::string> problems;
        for (const auto& problem : run.problems)
            if (kept.empty() || !problem.starts_with(kept)) problems.push_back(problem);
        const auto held = [&](const char* what, long now, long before) {
            if (now > before && !std::string(what).starts_with(kept.empty() ? "\n" : kept))
                problems.push_back(std::string(what) + ": " + std::to_string(now) + " where the road without faults leaves " +
                                   std::to_string(before));
        };
        held("handles open", run.handles, clean.handles);
        held("LocalAlloc blocks not freed", run.localBlocks, clean.localBlocks);
        held("COM objects alive", run.comObjects, clean.comObjects);
        held("CoTaskMemAlloc blocks not freed", run.comBlocks, clean.comBlocks);
        held("module references left at a process's end", run.modulesLeft, clean.modulesLeft);
        held("Winsock starts left at a process's end", run.winsockLeft, clean.winsockLeft);
        if (run.failures) reached++;
        if (run.stepsFailed) {
            changed++;
            // The user or the debug output hears of a failure that changes the road.
            const std::set<std::string> before(clean.said.begin(), clean.said.end());
            const bool said = std::any_of(run.said.begin(), run.said.end(),
                                          [&](const std::string& line) { return !before.count(line); });
            if (!said) silent.push_back(entry.first.label + " (" + run.firstFailedStep + ")");
        }
        if (!problems.empty()) withProblems++;
        bool allKnown = !problems.empty();
        for (const auto& problem : problems) {
            const KnownOutcome* known = nullptr;
            for (const auto& outcome : knownOutcomes)
                if (road.name == std::string(outcome.road) && entry.first.label.starts_with(outcome.failing) &&
                    problem.starts_with(outcome.problem))
                    known = &outcome;
            if (known) {
                happened.insert(known);
                std::cout << "  known: " << entry.first.label << ": " << problem << '\n';
            } else {
                allKnown = false;
                ADD_FAILURE() << road.name << ": " << entry.first.label << ": " << problem;
            }
        }
        if (allKnown) knownRuns++;
    };
    for (const auto& site : sites) {
        perFunction[site.function]++;
        Fault fault = Fault::of(site.function, sweepErrorFor(site.function), 1u);
        fault.site = site.site;
        std::ostringstream label;
        label << site.function << " at " << site.site.module << "+0x" << std::hex << site.site.offset;
        running.emplace_back(startChild(road, fault, false, label.str()), &site);
        if (running.size() >= parallel) {
            collect(running.front());
            running.erase(running.begin());
        }
    }
    for (auto& entry : running) collect(entry);

    std::cout << "fault sweep " << road.name << ": " << sites.size() << " call sites of "
              << perFunction.size() << " functions (" << clean.calls.size()
              << " calls recorded in all); " << reached << " runs reached their fault, " << changed
              << " changed the road's outcome (" << silent.size() << " of them silently), " << withProblems
              << " left the handheld unwhole (" << knownRuns << " of them in known ways alone)\n";
    for (const auto& run : silent) std::cout << "  silent: " << run << '\n';
    for (const auto& outcome : knownOutcomes)
        if (road.name == std::string(outcome.road) && !happened.count(&outcome))
            ADD_FAILURE() << road.name << ": no run with " << outcome.failing << " failing gives \""
                          << outcome.problem << "...\" any longer (" << outcome.why
                          << "): mended? then remove its entry from knownOutcomes";
}

INSTANTIATE_TEST_SUITE_P(Roads, FaultSweep, ::testing::ValuesIn(roads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
