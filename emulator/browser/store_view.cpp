/*
 * Walks the subkeys of the device key in the current registry and turns each into a JSON object,
 * taking the values of a fixed table through a converter that knows two registry types.
 */
#include "store_view.h"

#include <array>

#include "common/store_paths.h"
#include "registry/registry.h"
#include "text/utf.h"

namespace pelmora::emu::browser {

namespace {

constexpr std::u16string_view deviceKey = STORE_DEVICE_KEY;

struct Shown {
    std::u16string_view value;
    const char* field;
};
// The values a binding key shows with; nothing else of the key is read.
constexpr std::array shownValues{Shown{STORE_VALUE_NAME, "name"}, Shown{STORE_VALUE_PORT, "port"},
                                 Shown{STORE_VALUE_SERVER_CHANNEL, "channel"},
                                 Shown{STORE_VALUE_PORT_HANDLE, "portHandle"}};

nlohmann::json valueText(const registry::StoredValue& stored) {
    const auto& data = stored.data;
    // The bytes are little-endian: 01 02 00 00 gives 0x0201, which is 513. A REG_DWORD of another
    // size falls through to null.
    if (stored.type == REG_DWORD && data.size() == 4)
        return std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
               std::uint32_t(data[3]) << 24;
    if (stored.type == REG_SZ) {
        std::u16string text;
        // Takes UTF-16LE units up to the first zero one; an odd last byte is ignored, and text
        // without a terminator ends with the data.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
            if (unit == 0) break;
            text += unit;
        }
        return toUtf8(text);
    }
    return nullptr;  // a type the page does not show
}

}  // namespace

nlohmann::json currentStoreView() {
    auto keys = nlohmann::json::array();
    auto& registry = registry::Registry::current();
    if (!registry.keyExists(HKEY_LOCAL_MACHINE, deviceKey)) return keys;
    for (const auto& name : registry.subkeyNames(HKEY_LOCAL_MACHINE, deviceKey)) {
        const std::u16string path = std::u16string(deviceKey) + u"\\" + name;
        nlohmann::json key{{"key", toUtf8(name)}};
        // A value missing from the key leaves its field out, while one of another type appears as
        // null.
        for (const auto& shown : shownValues)
            if (auto stored = registry.value(HKEY_LOCAL_MACHINE, path, shown.value))
                key[shown.field] = valueText(*stored);
        keys.push_back(std::move(key));
    }
    return keys;
}

}  // namespace pelmora::emu::browser
