// Values: query, set, delete, enumerate.
#include <cstring>

#include "key_paths.h"
#include "text/case_folding.h"
#include "name_rules.h"
#include "registry.h"
#include "registry_error.h"

using namespace pelmora::emu::registry;
using pelmora::emu::foldName;
using pelmora::emu::kernel::codeCall;

namespace {

// Hands out a value's type and bytes: with no buffer only the size; into a buffer only when
// the whole value fits, never a byte past `*dataBytes`.
LONG deliverValue(const StoredValue& value, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    // Set before the size is looked at, so the caller learns the type even when the buffer turns
    // out too small.
    if (type) *type = value.type;
    const auto size = static_cast<DWORD>(value.data.size());
    if (!data) {
        if (dataBytes) *dataBytes = size;
        return ERROR_SUCCESS;
    }
    // Both callers refuse a buffer without a size, so dataBytes is not null here. A 10-byte value
    // and a 4-byte buffer give ERROR_MORE_DATA with *dataBytes set to 10 and the buffer untouched.
    if (size > *dataBytes) {
        *dataBytes = size;
        return ERROR_MORE_DATA;
    }
    // An empty vector may hand out a null pointer, which memcpy does not accept even for zero
    // bytes.
    if (size) std::memcpy(data, value.data.data(), size);
    *dataBytes = size;
    return ERROR_SUCCESS;
}

}  // namespace

PLATFORM_API LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD dataBytes) {
    return codeCall<LONG>(registryErrors(ERROR_CANTREAD), [&]() -> LONG {
        if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
        auto& registry = Registry::current();
        const KeyId found = registry.keyOf(key);
        const std::u16string folded = foldName(textOf(valueName));
        // The first callback gets the lookup from the store, under the same folded name that the
        // cache is asked for; it uses single because valueOfKey needs no transaction. The second
        // turns a lookup into the return code and the caller's output.
        return registry.cache().value(
            found, folded,
            [&] { return registry.single([&](TreeQueries& tree) { return tree.valueOfKey(found, folded); }); },
            [&](const ValueLookup& lookup) -> LONG {
                // Tested before the value, since a key that has gone also has no value and would
                // otherwise be reported as ERROR_FILE_NOT_FOUND.
                if (!lookup.keyExists) return ERROR_KEY_DELETED;
                if (!lookup.value) return ERROR_FILE_NOT_FOUND;
                return deliverValue(*lookup.value, type, data, dataBytes);
            });
    });
}

PLATFORM_API LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                                 DWORD dataBytes) {
    return codeCall<LONG>(registryErrors(ERROR_CANTWRITE), [&]() -> LONG {
        const auto name = textOf(valueName);
        // Null data is accepted only with a size of 0, and then stores an empty value.
        if (!isValidValueName(name) || (!data && dataBytes)) return ERROR_INVALID_PARAMETER;
        auto& registry = Registry::current();
        const KeyId found = registry.keyOf(key);
        // Asked before the write starts, so a refused name returns its code without touching the
        // store.
        if (const LONG failure = registry.valueWriteFailure(name); failure != ERROR_SUCCESS)
            return failure;
        registry.write([&](TreeQueries& tree) {
            // Checked inside the same write as setValue, so the key cannot go between the check
            // and the change.
            requireExists(tree, found);
            tree.setValue(found, name, type, std::span<const BYTE>(data, data ? dataBytes : 0));
        });
        return ERROR_SUCCESS;
    });
}

PLATFORM_API LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    return codeCall<LONG>(registryErrors(ERROR_CANTWRITE), [&]() -> LONG {
        auto& registry = Registry::current();
        const KeyId found = registry.keyOf(key);
        const bool deleted = registry.write([&](TreeQueries& tree) {
            // Separates a key that has gone from a value that is not there, for which deleteValue
            // just returns false.
            requireExists(tree, found);
            return tree.deleteValue(found, textOf(valueName));
        });
        return deleted ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

PLATFORM_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars,
                                LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    return codeCall<LONG>(registryErrors(ERROR_CANTREAD), [&]() -> LONG {
        if (!valueName || !valueNameChars || reserved || (data && !dataBytes))
            return ERROR_INVALID_PARAMETER;
        const auto entry = Registry::current().valueStep(key, index);
        if (!entry) return ERROR_NO_MORE_ITEMS;
        const NamedValue& named = entry->named;
        // The name comes first: when it does not fit, type and data stay untouched. When only the
        // data does not fit, the name has already been delivered.
        if (!copyName(named.name, valueName, *valueNameChars)) return ERROR_MORE_DATA;
        *valueNameChars = static_cast<DWORD>(named.name.size());
        return deliverValue(named.value, type, data, dataBytes);
    });
}
