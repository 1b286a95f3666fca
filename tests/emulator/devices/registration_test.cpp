// RegisterDevice and DeregisterDevice: results, error codes, and what the device manager
// keeps of each device.
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "emulator/kernel/modules.h"

namespace pelmora::testing {
namespace {

using emu::devices::ActiveDevice;

// Registers and deregisters devices through the public calls, then checks three views of the
// outcome: the returned handle with the last error, the device manager's listing, and the keys
// under Drivers\Active. A table of these cases drives the broad sweep of arguments; the tests
// after it follow single stories such as name reuse, stale handles, record copying, threads and
// shutdown. The fixture starts with two built-in devices, COM1: and COM3:, so counts and listing
// positions build on those two. The last error is usually set to a known value before a call that
// should fail, so that a leftover code cannot pass for the expected one.
struct RegistrationCase {
    const char* what;
    const char16_t* prefix;
    DWORD index;
    const char16_t* library;
    // Decides whether the fourth argument is the address of a port record or 0. btd.dll needs the
    // record; the serial and infrared drivers register without one.
    bool withRecord;
    DWORD error;  // 0: the registration succeeds
    // The listed name is the prefix, one digit and a colon, so "COM" with 5 gives COM5:. Rows that
    // fail hold null here, and the loop leaves before reading it.
    const char16_t* name;
};

// Rows run in order against one device manager, and a row that succeeds is deregistered before the
// next. Failing rows can therefore reuse COM with index 5 and fail only for the reason they name,
// not because the name is taken.
const RegistrationCase registrationCases[] = {
    {"a Bluetooth port", u"COM", 5, u"btd.dll", true, 0, u"COM5:"},
    {"the lowest index", u"COM", 0, u"btd.dll", true, 0, u"COM0:"},
    {"the highest index", u"COM", 9, u"btd.dll", true, 0, u"COM9:"},
    {"driver name in other case", u"COM", 6, u"BTD.DLL", true, 0, u"COM6:"},
    {"prefix in lower case keeps its case", u"com", 7, u"btd.dll", true, 0, u"com7:"},
    {"another prefix", u"BTS", 1, u"btd.dll", true, 0, u"BTS1:"},
    {"serial driver without a context", u"COM", 8, u"serial.dll", false, 0, u"COM8:"},
    {"infrared driver", u"COM", 2, u"IrComm.dll", false, 0, u"COM2:"},
    {"index 10", u"COM", 10, u"btd.dll", true, ERROR_INVALID_PARAMETER, nullptr},
    {"index far out", u"COM", 0xFFFFFFFFu, u"btd.dll", true, ERROR_INVALID_PARAMETER, nullptr},
    {"two-letter prefix", u"CO", 5, u"btd.dll", true, ERROR_INVALID_PARAMETER, nullptr},
    {"four-letter prefix", u"COMM", 5, u"btd.dll", true, ERROR_INVALID_PARAMETER, nullptr},
    {"empty prefix", u"", 5, u"btd.dll", true, ERROR_INVALID_PARAMETER, nullptr},
    {"digit in the prefix", u"C0M", 5, u"btd.dll", true, ERROR_INVALID_PARAMETER, nullptr},
    {"colon in the prefix", u"CO:", 5, u"btd.dll", true, ERROR_INVALID_PARAMETER, nullptr},
    {"null prefix", nullptr, 5, u"btd.dll", true, ERROR_INVALID_PARAMETER, nullptr},
    {"null library", u"COM", 5, nullptr, true, ERROR_INVALID_PARAMETER, nullptr},
    {"unknown driver", u"COM", 5, u"nosuch.dll", true, ERROR_MOD_NOT_FOUND, nullptr},
    {"empty library name", u"COM", 5, u"", true, ERROR_MOD_NOT_FOUND, nullptr},
    {"driver without its extension", u"COM", 5, u"btd", true, ERROR_MOD_NOT_FOUND, nullptr},
    {"driver with a path", u"COM", 5, u"\\Windows\\btd.dll", true, ERROR_MOD_NOT_FOUND, nullptr},
    {"name of the built-in serial port", u"COM", 1, u"btd.dll", true, ERROR_DEVICE_IN_USE, nullptr},
    {"built-in name in other case", u"com", 3, u"btd.dll", true, ERROR_DEVICE_IN_USE, nullptr},
    {"btd.dll without a record", u"COM", 5, u"btd.dll", false, ERROR_OPEN_FAILED, nullptr},
};

TEST_F(DeviceManagerTest, RegistrationResultsAndErrorCodes) {
    for (const auto& c : registrationCases) {
        // Taken afresh for each row, so the checks measure what this row changed and not what the
        // built-in devices already put there.
        const auto keysBefore = readActiveKeys();
        const auto devicesBefore = manager().activeDevices().size();
        PORTEMUPortParams record = distinctRecord(4);
        // No row expects this value, so a failure that forgets to set the last error shows up.
        SetLastError(0xDEADu);
        HANDLE handle = RegisterDevice(c.prefix, c.index, c.library,
                                       c.withRecord ? reinterpret_cast<DWORD_PTR>(&record) : 0);
        if (c.error != 0) {
            EXPECT_EQ(handle, nullptr) << c.what;
            EXPECT_EQ(GetLastError(), c.error) << c.what;
            EXPECT_EQ(readActiveKeys(), keysBefore) << c.what << ": a failure changed Drivers\\Active";
            EXPECT_EQ(manager().activeDevices().size(), devicesBefore) << c.what;
            continue;
        }
        // Stops the whole test, since the checks below and the deregistration need a real handle.
        ASSERT_NE(handle, nullptr) << c.what << ", error " << GetLastError();
        const auto devices = manager().activeDevices();
        ASSERT_EQ(devices.size(), devicesBefore + 1) << c.what;
        // The listing is in registration order, so the newest device is the last one.
        EXPECT_TRUE(devices.back().name == c.name) << c.what;
        EXPECT_EQ(devices.back().handle, handleValue(handle)) << c.what;
        EXPECT_EQ(DeregisterDevice(handle), TRUE) << c.what;
        // Compared only after deregistration. The same snapshot serves both outcomes: a failed
        // call and a finished register and deregister pair must both leave the keys as they were.
        EXPECT_EQ(readActiveKeys(), keysBefore) << c.what << ": the device left a key behind";
    }
}

TEST_F(DeviceManagerTest, NameIsFreeAgainOnlyAfterDeregistration) {
    HANDLE first = registerPort(u"COM", 5);
    ASSERT_NE(first, nullptr);
    SetLastError(0);
    EXPECT_EQ(registerPort(u"COM", 5), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_IN_USE));
    // In use whatever driver asks for it.
    EXPECT_EQ(RegisterDevice(u"COM", 5, u"serial.dll", 0), nullptr);
    // The name alone decides: the second attempt brings another driver and no record, and still
    // gets the same error.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_IN_USE));

    ASSERT_EQ(DeregisterDevice(first), TRUE);
    HANDLE second = registerPort(u"COM", 5);
    ASSERT_NE(second, nullptr);
    // The name is reused but the handle is not, so a caller still holding the old handle cannot
    // remove the new device with it.
    EXPECT_NE(second, first) << "a handle was handed out twice";
}

TEST_F(DeviceManagerTest, DeregisteringAHandleThatIsNotLiveChangesNothing) {
    HANDLE live = registerPort(u"COM", 5);
    ASSERT_NE(live, nullptr);
    // Registered only to be removed again, which gives a handle that was once valid. COM5: stays
    // live, so a loose match in the cases below would have something to hit.
    HANDLE gone = registerPort(u"COM", 6);
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(DeregisterDevice(gone), TRUE);

    const std::uintptr_t liveValue = reinterpret_cast<std::uintptr_t>(live);
    // The two values built from the live handle test exact matching. With bit 32 set, a live
    // handle 0x10 would become 0x100000010; a lookup that cut it to 32 bits would find 0x10 again
    // and remove COM5:. The shift needs a std::uintptr_t wider than 32 bits.
    const struct {
        const char* what;
        HANDLE handle;
    } cases[] = {
        {"zero", nullptr},
        {"one", handleOf(1)},
        {"a deregistered handle", gone},
        {"a handle never given", handleOf(0xDEADBEEFu)},
        {"next to a live handle", handleOf(liveValue + 1)},
        {"a live handle with high bits set", handleOf(liveValue | (std::uintptr_t(1) << 32))},
        {"invalid handle value", INVALID_HANDLE_VALUE},
    };
    const auto keysBefore = readActiveKeys();
    for (const auto& c : cases) {
        // Cleared in each round, because the previous case leaves the very error that this one
        // expects.
        SetLastError(0);
        EXPECT_EQ(DeregisterDevice(c.handle), FALSE) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << c.what;
        EXPECT_EQ(readActiveKeys(), keysBefore) << c.what;
    }
    // The key comparison alone would miss the loss of COM5:, since a port registered this way has
    // no key under Drivers\Active. The count catches it.
    EXPECT_EQ(manager().activeDevices().size(), 3u);  // COM1:, COM3: and the live COM5:
}

TEST_F(DeviceManagerTest, DeregisteringALiveHandleRemovesTheDevice) {
    HANDLE handle = registerPort(u"COM", 5);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(manager().activeDevices().size(), 3u);

    EXPECT_EQ(DeregisterDevice(handle), TRUE);
    // Checked by name as well as by count, so removing the wrong device would not pass.
    for (const auto& device : manager().activeDevices()) EXPECT_FALSE(device.name == u"COM5:");
    EXPECT_EQ(manager().activeDevices().size(), 2u);
    // Once only.
    EXPECT_EQ(DeregisterDevice(handle), FALSE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceManagerTest, BuiltInDevicesCanBeDeregisteredToo) {
    const auto devices = manager().activeDevices();
    ASSERT_EQ(devices.size(), 2u);
    // The first entry is COM1:, as the built-ins come first in registration order. Taking it away
    // must free the name that the table above finds in use.
    EXPECT_EQ(DeregisterDevice(handleOf(devices[0].handle)), TRUE);
    HANDLE replacement = registerPort(u"COM", 1);
    EXPECT_NE(replacement, nullptr) << "COM1: stayed taken, error " << GetLastError();
}

TEST_F(DeviceManagerTest, PortDriverKeepsACopyOfTheRecord) {
    PORTEMUPortParams record = distinctRecord(12);
    // Copied before the call, because the record itself is overwritten below and could no longer
    // serve as the expected value.
    const PORTEMUPortParams original = record;
    HANDLE handle = RegisterDevice(u"COM", 5, u"btd.dll", reinterpret_cast<DWORD_PTR>(&record));
    ASSERT_NE(handle, nullptr);
    // If the driver had kept only the address, the listing would now show 0xCC bytes instead of
    // channel 12.
    std::memset(&record, 0xCC, sizeof record);  // the caller's record is reused at once

    const auto devices = manager().activeDevices();
    // Points into the local devices vector, so that vector has to stay alive and unchanged until
    // the last check.
    const ActiveDevice* port = nullptr;
    for (const auto& device : devices)
        if (device.handle == handleValue(handle)) port = &device;
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->driverFile == u"btd.dll");
    ASSERT_TRUE(port->portRecord.has_value());
    // Compares the raw bytes, so a difference in a field that has no check of its own below also
    // counts.
    EXPECT_EQ(std::memcmp(&*port->portRecord, &original, sizeof original), 0);
    EXPECT_EQ(port->portRecord->channel, 12);
    EXPECT_EQ(port->portRecord->device, 0x0012ab34cd56ull);
    EXPECT_TRUE(port->portRecord->uuidService == original.uuidService);
}

TEST_F(DeviceManagerTest, ListingNamesEveryActiveDeviceInRegistrationOrder) {
    PORTEMUPortParams record = distinctRecord(3);
    // The driver names are given in mixed case on purpose: the listing is expected to show them in
    // lower case.
    HANDLE port = RegisterDevice(u"COM", 5, u"BTD.DLL", reinterpret_cast<DWORD_PTR>(&record));
    HANDLE serial = RegisterDevice(u"COM", 8, u"Serial.dll", 0);
    ASSERT_NE(port, nullptr);
    ASSERT_NE(serial, nullptr);

    const auto devices = manager().activeDevices();
    const auto keys = readActiveKeys();
    // Must stop the test on a mismatch, because the loop uses the same index for the four expected
    // rows.
    ASSERT_EQ(devices.size(), 4u);
    const struct {
        const char16_t* name;
        const char16_t* driver;
        bool hasRecord;
    } expected[] = {
        {u"COM1:", u"serial.dll", false},
        {u"COM3:", u"ircomm.dll", false},
        {u"COM5:", u"btd.dll", true},
        {u"COM8:", u"serial.dll", false},
    };
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_TRUE(devices[i].name == expected[i].name) << i;
        EXPECT_TRUE(devices[i].driverFile == expected[i].driver) << i;
        EXPECT_EQ(devices[i].portRecord.has_value(), expected[i].hasRecord) << i;
        // The listing and the registry tell the same story: the built-ins have their keys,
        // the ports registered alone none.
        if (i >= 2) {
            EXPECT_TRUE(devices[i].activeKey.empty()) << i;
            continue;
        }
        const std::u16string prefix = u"Drivers\\Active\\";
        // rfind from position 0 asks whether the key path starts with the prefix. It has to hold
        // before substr cuts the prefix off, which leaves the bare key name that the map is
        // searched by.
        ASSERT_EQ(devices[i].activeKey.rfind(prefix, 0), 0u) << i;
        const auto key = keys.find(devices[i].activeKey.substr(prefix.size()));
        ASSERT_NE(key, keys.end()) << i;
        EXPECT_EQ(key->second.handle, devices[i].handle) << i;
        EXPECT_TRUE(key->second.name == devices[i].name) << i;
    }
    // Together with the two matches found in the loop, this rules out a stray key that no listed
    // device owns.
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(devices[2].handle, handleValue(port));
    EXPECT_EQ(devices[3].handle, handleValue(serial));
}

TEST_F(DeviceManagerTest, OneOfManyThreadsGetsANameAskedForAtOnce) {
    constexpr int threads = 8;
    // A starting gate: each worker counts itself in and spins until all eight have arrived, so the
    // registrations overlap as closely as possible.
    std::atomic<int> ready{0};
    // Sized before the workers start and not resized later. Each thread writes only its own
    // element, so no lock is needed.
    std::vector<HANDLE> results(threads);
    std::vector<DWORD> errors(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads) std::this_thread::yield();
            results[t] = registerPort(u"COM", 5, t + 1);
            // The last error belongs to the calling thread, so the worker has to read it itself,
            // right after the call.
            errors[t] = GetLastError();
        });
    // The results may be read only after all workers have been joined.
    for (auto& worker : workers) worker.join();

    int winners = 0;
    for (int t = 0; t < threads; ++t) {
        if (results[t]) {
            ++winners;
        } else {
            EXPECT_EQ(errors[t], DWORD(ERROR_DEVICE_IN_USE)) << t;
        }
    }
    EXPECT_EQ(winners, 1);
    int com5Devices = 0;
    // Adds 1 for each match. The handles show that one caller won; this shows that the losers left
    // no second COM5: in the listing.
    for (const auto& device : manager().activeDevices()) com5Devices += device.name == u"COM5:";
    EXPECT_EQ(com5Devices, 1);
}

TEST_F(DeviceManagerTest, HandleFromOneThreadIsAcceptedOnAnother) {
    HANDLE handle = nullptr;
    // Joined in the same statement, so the handle is written before this thread reads it and
    // before the second thread starts.
    std::thread([&] { handle = registerPort(u"COM", 5); }).join();
    ASSERT_NE(handle, nullptr);
    BOOL removed = FALSE;
    std::thread([&] { removed = DeregisterDevice(handle); }).join();
    EXPECT_EQ(removed, TRUE);
}

TEST_F(DeviceManagerTest, NothingRegistersWhileTheDeviceIsOff) {
    handheld().shutdown();
    SetLastError(0);
    EXPECT_EQ(registerPort(u"COM", 5), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_READY));
    // The built-in devices are gone too, not only the port that was refused.
    EXPECT_TRUE(manager().activeDevices().empty());
}

}  // namespace
}  // namespace pelmora::testing

namespace pelmora::testing {
namespace {

TEST_F(DeviceManagerTest, DriverMadeMissingDoesNotRegister) {
    auto& modules = device_.handheld().get<emu::kernel::Modules>();
    // The module is hidden in upper case, then registered and restored in lower case, so the test
    // also relies on module names ignoring case.
    modules.setModuleMissing(u"BTD.DLL");
    PORTEMUPortParams record = distinctRecord(1);
    SetLastError(0);
    EXPECT_EQ(RegisterDevice(u"COM", 5, u"btd.dll", reinterpret_cast<DWORD_PTR>(&record)),
              nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    modules.restoreModule(u"btd.dll");
    HANDLE handle = RegisterDevice(u"COM", 5, u"btd.dll", reinterpret_cast<DWORD_PTR>(&record));
    EXPECT_NE(handle, nullptr);
    // Also reached with a null handle if the expectation above fails, since EXPECT does not stop
    // the test. Deregistering null just returns FALSE.
    DeregisterDevice(handle);
}

}  // namespace
}  // namespace pelmora::testing
