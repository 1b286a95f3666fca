// A booted handheld whose built-in drivers are the two the factory image lists (COM1: serial,
// COM3: infrared), whatever the image of the day holds, so every case starts from known names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "device_registry.h"
#include "emulator/devices/device_manager.h"
#include "platform/device_manager.h"
#include "support/temp_handheld.h"

namespace pelmora::testing {

inline std::uint32_t handleValue(HANDLE handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

inline HANDLE handleOf(std::uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A record with a distinct value in every field, so that a field lost or moved shows.
inline PORTEMUPortParams distinctRecord(int channel) {
    PORTEMUPortParams record;
    std::memset(&record, 0, sizeof record);
    record.channel = channel;
    record.flocal = 0;
    record.device = 0x0012ab34cd56ull;
    record.imtu = 11;
    record.iminmtu = 12;
    record.imaxmtu = 13;
    record.isendquota = 14;
    record.irecvquota = 15;
    record.uuidService = GUID{0x00000003u, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    record.uiportflags = 0x5A5Au;
    return record;
}

class DeviceManagerTest : public ::testing::Test {
protected:
    DeviceManagerTest() {
        writeBuiltIns({{u"Serial", u"COM", 1u, u"serial.dll"}, {u"IrCOMM", u"COM", 3u, u"ircomm.dll"}});
        device_.handheld().reboot();
    }

    emu::Handheld& handheld() { return device_.handheld(); }
    emu::devices::DeviceManager& manager() { return handheld().get<emu::devices::DeviceManager>(); }

    HANDLE registerPort(const char16_t* prefix, DWORD index, int channel = 1) {
        PORTEMUPortParams record = distinctRecord(channel);
        return RegisterDevice(prefix, index, u"btd.dll", reinterpret_cast<DWORD_PTR>(&record));
    }

    TempHandheld device_;
};

}  // namespace pelmora::testing
