// A binding is whole or absent to every reader, however a save ends: the applet's process is
// killed at each call of a save in turn, the handheld boots again from the same root, and the
// start-up service's restore pass or the applet's load (each as the first reader) finds either
// no binding or a whole one, never a part that shows as a row or becomes a port.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "applet_fixture.h"
#include "common/protected_pin.h"
#include "common/store_paths.h"
#include "emulator/devices/device_manager.h"
#include "emulator/handheld/handheld.h"
#include "emulator/hosts/services_host.h"
#include "emulator/kernel/debug_output.h"
#include "emulator/kernel/fault_plan.h"
#include "emulator/kernel/kernel.h"
#include "emulator/registry/registry.h"
#include "support/child_process.h"
#include "support/stored_binding.h"
#include "support/temp_folder.h"

namespace pelmora::testing {
namespace {

namespace fs = std::filesystem;
using emu::kernel::Fault;
using emu::kernel::FaultPlan;
using emu::kernel::RecordedCall;

const std::u16string keyName = u"0012ab34cd56(3)";
constexpr BT_ADDR address = 0x0012ab34cd56ull;
constexpr int channel = 3;

// One content of the binding: what a save writes, and how the readers show it.
struct Version {
    const char* label;
    std::u16string name;
    int port;
    const char* pin;
};
const Version before{"old", u"GPS(Port A)", 5, "1234"};
const Version after{"new", u"GPS(NMEA)", 8, "5678"};
const Version versions[] = {before, after};

std::u16string portName(const Version& version) {
    return u"COM" + std::u16string(1, char16_t(u'0' + version.port));
}

// A handheld booted on `root`, with or without the start-up service, and the applet loaded.
class Booted {
public:
    Booted(const fs::path& root, bool withService) : handheld_(root) {
        if (!withService) handheld_.get<emu::hosts::ServicesHost>().bootWithoutService();
        handheld_.boot();
        // The restore pass has run before the applet comes.
        if (withService &&
            !handheld_.get<emu::kernel::Kernel>().waitUntilIdle(std::chrono::seconds(10)))
            throw std::runtime_error("the handheld did not settle");
        applet_.emplace();
    }

    emu::Handheld& handheld() { return handheld_; }
    const AppletInternals& applet() { return applet_->internals(); }

    int save(const Version& version) {
        ServiceBinding binding;
        std::memset(&binding, 0, sizeof(binding));
        binding.address = address;
        std::u16string(u"0012ab34cd56").copy(binding.addressKey, ENTRY_KEY_CHARS - 1);
        binding.serverChannel = channel;
        version.name.copy(binding.name, ENTRY_NAME_CHARS - 1);
        binding.portIndex = version.port;
        binding.portHandle = 0x10044;
        return applet().saveBinding(&binding, version.pin, (int)std::strlen(version.pin));
    }

private:
    emu::Handheld handheld_;
    std::optional<InstalledApplet> applet_;
};

// What the store holds of the binding: "none", "partial" (no "Port" or no "ServerChannel"),
// the label of the version all its values match, or "mixed".
std::string storedBinding(emu::registry::Registry& registry) {
    const std::u16string path = bindingKeyPath(keyName);
    if (!registry.keyExists(HKEY_LOCAL_MACHINE, path)) return "none";
    const auto value = [&](const char16_t* name) {
        return registry.value(HKEY_LOCAL_MACHINE, path, name);
    };
    if (!value(STORE_VALUE_PORT) || !value(STORE_VALUE_SERVER_CHANNEL)) return "partial";
    const auto dword = [&](const char16_t* name) -> std::optional<DWORD> {
        auto stored = value(name);
        if (!stored || stored->type != REG_DWORD || stored->data.size() != 4) return std::nullopt;
        DWORD number;
        std::memcpy(&number, stored->data.data(), 4);
        return number;
    };
    const auto textIs = [&](const char16_t* name, const std::u16string& text, std::size_t bytes) {
        auto stored = value(name);
        std::vector<BYTE> expected(bytes, 0);
        std::memcpy(expected.data(), text.data(), text.size() * sizeof(char16_t));
        return stored && stored->type == REG_SZ && stored->data == expected;
    };
    // The PIN is compared here and never shown.
    const auto pinIs = [&](const char* pin) {
        auto blob = value(STORE_VALUE_PIN);
        char plaintext[PIN_PLAINTEXT_BYTES];
        if (!blob || !unprotectPin(blob->data.data(), (DWORD)blob->data.size(), plaintext))
            return false;
        char expected[PIN_PLAINTEXT_BYTES] = {};
        std::memcpy(expected, pin, std::strlen(pin));
        return std::memcmp(plaintext, expected, sizeof(expected)) == 0 &&
               dword(STORE_VALUE_PIN_LENGTH) == DWORD(std::strlen(pin));
    };
    for (const auto& version : versions) {
        const std::u16string port = portName(version);
        if (textIs(STORE_VALUE_NAME, version.name, ENTRY_NAME_CHARS * sizeof(char16_t)) &&
            textIs(STORE_VALUE_PORT, port, (port.size() + 1) * sizeof(char16_t)) &&
            dword(STORE_VALUE_SERVER_CHANNEL) == DWORD(channel) && dword(STORE_VALUE_PORT_HANDLE) &&
            pinIs(version.pin))
            return version.label;
    }
    return "mixed";
}

// What the applet's table holds after its load: "none", a version's label, or "wrong".
std::string loadedBinding(const AppletInternals& applet) {
    const DeviceTable& table = *applet.deviceTable;
    if (table.entryCount == 0 && table.rowCount == 0) return "none";
    if (table.entryCount != 1 || table.rowCount != 1) return "wrong";
    const DeviceEntry& entry = table.entries[0];
    for (const auto& version : versions)
        if (std::u16string(entry.name) == version.name &&
            std::u16string(entry.port) == portName(version) && entry.serverChannel == channel &&
            entry.address == address)
            return version.label;
    return "wrong";
}

// The Bluetooth ports the restore pass made: "none", a version's label, or "wrong".
std::string restoredPort(emu::Handheld& handheld) {
    std::vector<emu::devices::ActiveDevice> ports;
    for (auto& device : handheld.get<emu::devices::DeviceManager>().activeDevices())
        if (device.portRecord) ports.push_back(device);
    if (ports.empty()) return "none";
    if (ports.size() != 1) return "wrong";
    for (const auto& version : versions)
        if (ports[0].name == portName(version) + u":" && ports[0].portRecord->channel == channel &&
            ports[0].portRecord->device == address)
            return version.label;
    return "wrong";
}

std::string moduleOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return "";
    return fs::path(info.dli_fname).filename().string();
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

enum class Reader { restorePass, appletLoad };

class BindingKillTrial : public ::testing::Test {
protected:
    TempFolder folder_;
    const fs::path root_ = folder_.path() / "handheld";
    const fs::path report_ = folder_.path() / "report";

    // The handheld of every trial: a save, with `prior` saved whole before it when given.
    void prepare(Booted& device, const std::optional<Version>& prior) {
        device.handheld().get<emu::registry::Registry>().deleteKey(HKEY_LOCAL_MACHINE,
                                                                   bindingKeyPath(keyName));
        if (prior && device.save(*prior) != 1) throw std::runtime_error("the prior save failed");
    }

    // Every call the save of `after` makes that a kill can fall on, in order.
    std::vector<RecordedCall> callsOfTheSave(const std::optional<Version>& prior) {
        const auto end = runInChildProcess([&] {
            Booted device(root_, false);
            prepare(device, prior);
            const std::string applet =
                moduleOf(reinterpret_cast<const void*>(device.applet().saveBinding));
            FaultPlan::instance().startRecording();
            const int saved = device.save(after);
            std::ofstream out(report_);
            for (const auto& call : FaultPlan::instance().stopRecording())
                if (call.site.module == applet)
                    out << call.function << ' ' << call.site.module << ' ' << call.site.offset
                        << '\n';
            if (saved != 1) std::_Exit(4);
        });
        EXPECT_EQ(end.exitStatus, 0)
            << "the save did not run to its end (signal " << end.signal << ")";
        std::vector<RecordedCall> calls;
        std::istringstream lines(readFile(report_));
        RecordedCall call;
        while (lines >> call.function >> call.site.module >> call.site.offset)
            calls.push_back(call);
        fs::remove(report_);
        return calls;
    }

    // The save of `after`, killed at call `moment` of `calls` (none when it is past the last).
    ChildEnd killTheSave(const std::optional<Version>& prior,
                         const std::vector<RecordedCall>& calls, std::size_t moment) {
        return runInChildProcess([&] {
            Booted device(root_, false);
            prepare(device, prior);
            if (moment < calls.size()) {
                Fault kill = Fault::of(calls[moment].function, 0, 1);
                kill.site = calls[moment].site;
                kill.skip = (unsigned)std::count_if(
                    calls.begin(), calls.begin() + moment, [&](const auto& call) {
                        return call.function == calls[moment].function &&
                               call.site == calls[moment].site;
                    });
                kill.endsProcess = true;
                FaultPlan::instance().add(kill);
            }
            device.save(after);
        });
    }

    // Boots again with `reader` first, and tells what each reader and the store then hold:
    // "raw=... store=... table=... port=... removed=N" (raw: the store before the boot).
    std::string rebootAndRead(Reader reader) {
        const auto end = runInChildProcess([&] {
            std::string raw;
            {
                emu::Handheld unbooted(root_);
                raw = storedBinding(unbooted.get<emu::registry::Registry>());
            }
            Booted device(root_, reader == Reader::restorePass);
            device.applet().clearDeviceTable();
            device.applet().loadBindings();
            const auto lines = emu::kernel::debugOutput().lines();
            const auto removed = std::count(lines.begin(), lines.end(),
                                            "Removing incomplete binding key: 0012ab34cd56(3)");
            std::ofstream(report_)
                << "raw=" << raw
                << " store=" << storedBinding(device.handheld().get<emu::registry::Registry>())
                << " table=" << loadedBinding(device.applet()) << " port="
                << (reader == Reader::restorePass ? restoredPort(device.handheld()) : "-")
                << " removed=" << removed;
        });
        EXPECT_EQ(end.exitStatus, 0)
            << "the reboot did not run to its end (signal " << end.signal << ")";
        const std::string report = readFile(report_);
        fs::remove(report_);
        return report;
    }

    // Kills the save at each of its calls in turn and after its last, a reboot after each;
    // returns the store states the reboots found, each once in the order met.
    std::string trial(const std::optional<Version>& prior) {
        const auto calls = callsOfTheSave(prior);
        EXPECT_GE(calls.size(), 7u) << "the save's own writes are among the calls";
        std::string states;
        std::string last;
        for (std::size_t moment = 0; moment <= calls.size(); moment++) {
            for (const Reader reader : {Reader::restorePass, Reader::appletLoad}) {
                SCOPED_TRACE(
                    std::string(reader == Reader::restorePass ? "restore pass" : "applet load") +
                    " first, killed " +
                    (moment < calls.size()
                         ? "at call " + std::to_string(moment) + ", " + calls[moment].function
                         : std::string("never")));
                const ChildEnd killed = killTheSave(prior, calls, moment);
                EXPECT_FALSE(killed.timedOut);
                EXPECT_EQ(killed.killed, moment < calls.size())
                    << "exit " << killed.exitStatus << ", signal " << killed.signal;
                if (killed.timedOut) return states;

                const std::string report = rebootAndRead(reader);
                if (report.rfind("raw=", 0) != 0) {
                    ADD_FAILURE() << "no report of the reboot";
                    return states;
                }
                const std::string raw = report.substr(4, report.find(' ') - 4);
                EXPECT_NE(raw, "mixed") << "values of two saves pass for one binding";
                // Whole, the binding is the same to the store, the table and the port; else
                // none of them holds anything of it, and a part was removed with a line.
                const bool whole = raw == "old" || raw == "new";
                const bool restored = reader == Reader::restorePass;
                const std::string shown = whole ? raw : "none";
                EXPECT_EQ(report, "raw=" + raw + " store=" + shown + " table=" + shown +
                                      " port=" + (restored ? shown : "-") +
                                      " removed=" + (raw == "partial" ? "1" : "0"));
                if (raw != last) states += (states.empty() ? "" : " ") + raw;
                last = raw;
            }
        }
        return states;
    }
};

TEST_F(BindingKillTrial, ANewBindingIsWholeOrAbsentAfterAKillAtAnyCallOfItsSave) {
    EXPECT_EQ(trial(std::nullopt), "none partial new");
}

// Saved again over a whole binding: the old one stays whole until the save begins to change
// it, and nothing of the two ever passes for a binding.
TEST_F(BindingKillTrial, ABindingSavedAgainIsTheOldOrTheNewOneOrAbsentAfterAKillAtAnyCall) {
    EXPECT_EQ(trial(before), "old partial new");
}

}  // namespace
}  // namespace pelmora::testing
