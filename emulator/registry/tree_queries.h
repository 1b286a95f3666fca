// The registry tree as stored: keys by id, their subkeys and values. Every function runs inside
// a transaction of the store (RegistryStore::read or write). Names are compared folded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "registry_store.h"

namespace pelmora::emu::registry {

using KeyId = std::int64_t;

struct SubkeyEntry {
    KeyId id;
    std::u16string name;
    std::u16string keyClass;
    std::int64_t lastWrite;  // FILETIME ticks
};

struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const StoredValue&) const = default;
};

struct NamedValue {
    std::u16string name;
    StoredValue value;
    bool operator==(const NamedValue&) const = default;
};

// A value looked up by name in a key that may have gone.
struct ValueLookup {
    bool keyExists = false;
    std::optional<StoredValue> value;
};

// A subkey path looked up below a key that may have gone.
struct PathLookup {
    bool baseExists = false;
    std::optional<KeyId> key;
};

// A value as enumerated, with the id that orders it among its key's values.
struct ValueEntry {
    std::int64_t id;
    NamedValue named;
};

// Where one step of an enumeration starts: `index` entries from the first, or, when `after` is
// known, right after the entry with that id, which costs the same at any index.
struct EnumerationStep {
    DWORD index = 0;
    std::optional<std::int64_t> after;
};

struct KeySummary {
    std::u16string keyClass;
    DWORD subkeys = 0;
    DWORD maxSubkeyChars = 0;
    DWORD maxClassChars = 0;
    DWORD values = 0;
    DWORD maxValueNameChars = 0;
    DWORD maxValueBytes = 0;
    std::int64_t lastWrite = 0;
};

// Now as FILETIME ticks: 100 ns since 1601-01-01 UTC.
std::int64_t fileTimeNow();

class TreeQueries {
public:
    explicit TreeQueries(RegistryStore& store) : store_(store) {}

    bool exists(KeyId key);
    std::optional<KeyId> subkey(KeyId parent, std::u16string_view name);
    KeyId addSubkey(KeyId parent, std::u16string_view name, std::u16string_view keyClass);
    // The key, its subkeys at every depth and all their values.
    void deleteTree(KeyId key);
    // Subkeys and values in creation order: one step of an enumeration, nullopt past the last
    // entry, or all of them.
    std::optional<SubkeyEntry> subkeyAt(KeyId parent, EnumerationStep step);
    std::optional<ValueEntry> valueAt(KeyId key, EnumerationStep step);
    std::vector<SubkeyEntry> subkeys(KeyId parent);
    std::vector<ValueEntry> values(KeyId key);
    KeySummary summary(KeyId key);

    std::optional<StoredValue> value(KeyId key, std::u16string_view name);
    std::optional<StoredValue> valueByFoldedName(KeyId key, std::u16string_view folded);
    // The key's existence and the value of the folded name: one statement when the value is
    // there, and needing no transaction around it either way.
    ValueLookup valueOfKey(KeyId key, std::u16string_view folded);
    // A value written again keeps its place in the enumeration and its name's first case.
    void setValue(KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
    bool deleteValue(KeyId key, std::u16string_view name);

private:
    void touch(KeyId key);

    RegistryStore& store_;
};

}  // namespace pelmora::emu::registry
