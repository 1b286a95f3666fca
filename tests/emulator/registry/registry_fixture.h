// A fresh handheld (not booted: the registry works without) and helpers for registry tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "emulator/registry/registry.h"
#include "platform/registry.h"
#include "support/temp_handheld.h"

namespace pelmora::testing {

// Gives registry tests a temporary handheld of their own, helpers that check the status of the
// platform calls they make, and buffers that show which bytes a call wrote. RegistryTest holds the
// handheld as a member, so each test gets a new one. The helpers go through the platform
// functions, while registry() reaches the current Registry directly. They record a failure without
// ending the test, so create() and open() can return a null handle after one.
inline constexpr BYTE canaryByte = 0xCC;

// An output buffer filled with the canary, to see exactly which bytes a call wrote.
template <class Unit, std::size_t N>
struct Canary {
    std::array<Unit, N> units;
    // Filled byte by byte whatever the unit, so an unwritten 16-bit character reads 0xCCCC.
    Canary() { std::fill_n(reinterpret_cast<BYTE*>(units.data()), sizeof(units), canaryByte); }
    Unit* data() { return units.data(); }
    BYTE* bytes() { return reinterpret_cast<BYTE*>(units.data()); }
    // True when no byte from `offset` (in bytes) on was written.
    bool untouchedFrom(std::size_t offset) const {
        // With 16-bit characters, three of them end at offset 6. An offset equal to the buffer's
        // size leaves nothing to check and gives true.
        const auto* raw = reinterpret_cast<const BYTE*>(units.data());
        return std::all_of(raw + offset, raw + sizeof(units), [](BYTE b) { return b == canaryByte; });
    }
};
template <std::size_t N>
using CanaryText = Canary<WCHAR, N>;
template <std::size_t N>
using CanaryBytes = Canary<BYTE, N>;

inline std::u16string repeated(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

class RegistryTest : public ::testing::Test {
protected:
    TempHandheld device{TempHandheld::Power::off};

    emu::registry::Registry& registry() { return emu::registry::Registry::current(); }

    // Also opens a key that exists already, and makes missing parents on the way. The caller
    // closes the handle.
    HKEY create(HKEY base, const std::u16string& path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(base, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    HKEY open(HKEY base, const std::u16string& path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(base, path.c_str(), 0, 0, &key), ERROR_SUCCESS);
        return key;
    }

    // A null name stands for the default value, and empty data is passed with size 0.
    void setBytes(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }

    std::vector<std::u16string> subkeyNames(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD index = 0;; ++index) {
            // One more than the longest name, for the terminator. The count is set again in each
            // round because the call replaces it with the length found, without the terminator.
            WCHAR name[MAX_KEY_NAME_CHARS + 1];
            DWORD chars = MAX_KEY_NAME_CHARS + 1;
            LONG result = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (result == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(result, ERROR_SUCCESS);
            // Without this break an error that repeats at every index would keep the loop running
            // for ever.
            if (result != ERROR_SUCCESS) break;
            names.emplace_back(name, chars);
        }
        return names;
    }

    // Lists values in index order, which the tests use to check their order as well as their
    // names.
    std::vector<std::u16string> valueNames(HKEY key) {
        std::vector<std::u16string> names;
        for (DWORD index = 0;; ++index) {
            WCHAR name[MAX_VALUE_NAME_CHARS + 1];
            DWORD chars = MAX_VALUE_NAME_CHARS + 1;
            LONG result = RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (result == ERROR_NO_MORE_ITEMS) break;
            EXPECT_EQ(result, ERROR_SUCCESS);
            if (result != ERROR_SUCCESS) break;
            names.emplace_back(name, chars);
        }
        return names;
    }
};

}  // namespace pelmora::testing
