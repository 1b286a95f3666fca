// Device handles: non-zero, 32-bit, never the same twice for one device root, and those of an
// earlier power cycle never reach a device of this one.
#include <filesystem>
#include <fstream>
#include <set>

#include "device_fixture.h"

namespace pelmora::testing {
namespace {

std::set<std::uint32_t> liveHandles(emu::devices::DeviceManager& manager) {
    std::set<std::uint32_t> handles;
    for (const auto& device : manager.activeDevices()) handles.insert(device.handle);
    return handles;
}

void expectFreshHandle(HANDLE handle, std::set<std::uint32_t>& seen, const std::string& what) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    EXPECT_NE(value, 0u) << what;
    EXPECT_LE(value, 0xFFFFFFFEu) << what << ": not a 32-bit handle";
    EXPECT_TRUE(seen.insert(std::uint32_t(value)).second) << what << ": handle given twice";
}

TEST_F(DeviceManagerTest, HandlesAreNeverReusedWithinAPowerCycle) {
    std::set<std::uint32_t> seen = liveHandles(manager());
    // Well past one reserved block of handles.
    for (int round = 0; round < 600; ++round) {
        HANDLE handle = registerPort(u"COM", DWORD(round % 10 == 1 || round % 10 == 3 ? 5 : round % 10));
        ASSERT_NE(handle, nullptr) << round << " error " << GetLastError();
        expectFreshHandle(handle, seen, "round " + std::to_string(round));
        ASSERT_EQ(DeregisterDevice(handle), TRUE) << round;
    }
}

// A stored handle of the earlier cycle must not remove the device that now has the same name.
void expectOldHandlesStale(emu::devices::DeviceManager& manager, const std::set<std::uint32_t>& old,
                           const char* when) {
    const auto now = liveHandles(manager);
    for (auto handle : old) {
        EXPECT_EQ(now.count(handle), 0u) << when << ": handle " << handle << " again";
        SetLastError(0);
        EXPECT_EQ(DeregisterDevice(handleOf(handle)), FALSE) << when;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << when;
    }
    EXPECT_EQ(liveHandles(manager), now) << when << ": a stale handle removed a device";
}

TEST_F(DeviceManagerTest, HandlesOfAnEarlierPowerCycleAreStale) {
    for (const char* how : {"reboot", "reopen"}) {
        ASSERT_NE(registerPort(u"COM", 5), nullptr);
        const auto before = liveHandles(manager());
        ASSERT_EQ(before.size(), 3u);
        if (std::string(how) == "reboot")
            handheld().reboot();
        else
            device_.reopen();  // the emulator started again on the same root
        ASSERT_NE(registerPort(u"COM", 5), nullptr) << how;
        ASSERT_EQ(liveHandles(manager()).size(), 3u) << how;
        expectOldHandlesStale(manager(), before, how);
        HANDLE com5 = nullptr;
        for (const auto& device : manager().activeDevices())
            if (device.name == u"COM5:") com5 = handleOf(device.handle);
        ASSERT_EQ(DeregisterDevice(com5), TRUE) << how;
    }
}

TEST_F(DeviceManagerTest, LostHandleMarkStillGivesWorkingHandles) {
    for (const char* content : {"", "garbage\n", "99999999999999\n", "0\n"}) {
        handheld().shutdown();
        {
            std::ofstream out(device_.folder() / "device-handles", std::ios::trunc);
            out << content;
        }
        handheld().boot();
        std::set<std::uint32_t> seen = liveHandles(manager());
        EXPECT_EQ(seen.size(), 2u) << content;
        for (DWORD index : {5u, 6u, 7u}) expectFreshHandle(registerPort(u"COM", index), seen, content);
    }
}

}  // namespace
}  // namespace pelmora::testing
