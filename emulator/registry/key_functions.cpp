// Keys: create, open, close, delete, enumerate, describe.
#include "key_paths.h"
#include "text/case_folding.h"
#include "name_rules.h"
#include "registry.h"
#include "registry_error.h"

using namespace pelmora::emu::registry;
using pelmora::emu::foldName;
using pelmora::emu::kernel::codeCall;

namespace {

// Splits a 64-bit tick count into the two halves of a FILETIME: 0x0000000100000002 gives low 2 and
// high 1. A null pointer means the caller does not want the time.
void putFileTime(PFILETIME time, std::int64_t ticks) {
    if (!time) return;
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
}

}  // namespace

// Creates the path in one write transaction and opens a handle on its last key. An empty path
// creates nothing and gives a new handle to the base key itself, reported as opened.
PLATFORM_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR keyClass, DWORD, REGSAM,
                                  LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    return codeCall<LONG>(registryErrors(ERROR_CANTWRITE), [&]() -> LONG {
        if (!result || !subKey) throw RegistryError(ERROR_INVALID_PARAMETER);
        *result = nullptr;
        auto& registry = Registry::current();
        // The handle is resolved before the transaction, but that only yields an id. Whether the
        // key is still stored is checked inside, where the check and the creation see the same
        // state.
        const KeyId base = registry.keyOf(key);
        const auto path = textOf(subKey);
        splitSubkeyPath(path);  // refuse a bad path before touching the file
        const CreatedKey created = registry.write([&](TreeQueries& tree) {
            requireExists(tree, base);
            return createPath(tree, base, path, textOf(keyClass));
        });
        *result = registry.handles().open(created.key);
        // Describes the last component alone: for A\B with A present and B missing it reports a
        // new key. The handle is opened after the write has returned, so a failed creation leaves
        // no handle behind.
        if (disposition)
            *disposition = created.createdNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

// Looks the path up through the read cache and opens a fresh handle for each call, so two opens of
// one key give two handles that are closed separately.
PLATFORM_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    return codeCall<LONG>(registryErrors(ERROR_CANTREAD), [&]() -> LONG {
        if (!result) throw RegistryError(ERROR_INVALID_PARAMETER);
        *result = nullptr;
        auto& registry = Registry::current();
        const KeyId base = registry.keyOf(key);
        const auto path = textOf(subKey);
        // Called for its exception alone. Doing it ahead of the cache means a malformed path is
        // refused as such even when the base key has been deleted, which the lookup below would
        // report first.
        splitSubkeyPath(path);
        // The path is folded for the cache key, so "Software" and "SOFTWARE" share an entry, while
        // the search itself gets the path as written. The existence of the base is read in the
        // same transaction as the subkey, which keeps the two error codes below consistent with
        // each other.
        const PathLookup found = registry.cache().path(base, foldName(path), [&] {
            return registry.read([&](TreeQueries& tree) {
                if (!tree.exists(base)) return PathLookup{};
                return PathLookup{true, findPath(tree, base, path)};
            });
        });
        if (!found.baseExists) return ERROR_KEY_DELETED;
        if (!found.key) return ERROR_FILE_NOT_FOUND;
        *result = registry.handles().open(*found.key);
        return ERROR_SUCCESS;
    });
}

// Drops the enumeration positions of both kinds along with the handle. For a hive the close
// succeeds without removing anything, but its positions are still dropped, so its next step counts
// from the first entry.
PLATFORM_API LONG RegCloseKey(HKEY key) {
    return codeCall<LONG>(registryErrors(ERROR_CANTREAD), [&]() -> LONG {
        auto& registry = Registry::current();
        registry.cursors().forget(key);
        return registry.handles().close(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

PLATFORM_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    return codeCall<LONG>(registryErrors(ERROR_CANTWRITE), [&]() -> LONG {
        auto& registry = Registry::current();
        const KeyId base = registry.keyOf(key);
        const auto path = textOf(subKey);
        // An empty path names the open key itself, and a null subKey reads as empty too. Refusing
        // both here keeps the call from deleting the key behind the caller's own handle.
        if (path.empty()) return ERROR_INVALID_PARAMETER;
        splitSubkeyPath(path);
        // Existence check, search and deletion share one transaction, so the id found cannot be
        // removed by another writer before deleteTree uses it.
        return registry.write([&](TreeQueries& tree) -> LONG {
            requireExists(tree, base);
            const auto found = findPath(tree, base, path);
            if (!found) return ERROR_FILE_NOT_FOUND;
            tree.deleteTree(*found);
            return ERROR_SUCCESS;
        });
    });
}

PLATFORM_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars,
                                LPDWORD reserved, LPWSTR keyClass, LPDWORD classChars,
                                PFILETIME lastWriteTime) {
    return codeCall<LONG>(registryErrors(ERROR_CANTREAD), [&]() -> LONG {
        // A class buffer is unusable without its capacity, so that pair is refused; classChars
        // without a buffer is accepted and receives the length alone.
        if (!name || !nameChars || reserved || (keyClass && !classChars))
            return ERROR_INVALID_PARAMETER;
        // The step is remembered even if the buffers below prove too small. A retry then asks for
        // the same index, which that cursor cannot serve, so the retry counts from the first
        // entry.
        const auto entry = Registry::current().subkeyStep(key, index);
        if (!entry) return ERROR_NO_MORE_ITEMS;
        // Both sizes are checked before anything is copied, so ERROR_MORE_DATA leaves the name
        // untouched even when only the class is too long. The name "Ident" needs a capacity of 6,
        // and on success the count returned is 5, without the terminator.
        if (entry->name.size() + 1 > *nameChars) return ERROR_MORE_DATA;
        if (keyClass && entry->keyClass.size() + 1 > *classChars) return ERROR_MORE_DATA;
        copyName(entry->name, name, *nameChars);
        *nameChars = static_cast<DWORD>(entry->name.size());
        if (keyClass) copyName(entry->keyClass, keyClass, *classChars);
        if (classChars) *classChars = static_cast<DWORD>(entry->keyClass.size());
        putFileTime(lastWriteTime, entry->lastWrite);
        return ERROR_SUCCESS;
    });
}

PLATFORM_API LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved,
                                   LPDWORD subKeys, LPDWORD maxSubKeyChars, LPDWORD maxClassChars,
                                   LPDWORD values, LPDWORD maxValueNameChars,
                                   LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes,
                                   PFILETIME lastWriteTime) {
    return codeCall<LONG>(registryErrors(ERROR_CANTREAD), [&]() -> LONG {
        if (reserved || (keyClass && !classChars)) return ERROR_INVALID_PARAMETER;
        auto& registry = Registry::current();
        const KeyId found = registry.keyOf(key);
        // All figures come from one summary in one transaction, so the counts and maximum lengths
        // belong to the same state of the key. Each output pointer may be null.
        const KeySummary summary = registry.read([&](TreeQueries& tree) {
            requireExists(tree, found);
            return tree.summary(found);
        });
        // The class goes first because it is the one output that can fail for lack of room: on
        // ERROR_MORE_DATA nothing has been written yet, neither the counts nor the class buffer.
        if (keyClass && !copyName(summary.keyClass, keyClass, *classChars)) return ERROR_MORE_DATA;
        if (classChars) *classChars = static_cast<DWORD>(summary.keyClass.size());
        if (subKeys) *subKeys = summary.subkeys;
        if (maxSubKeyChars) *maxSubKeyChars = summary.maxSubkeyChars;
        if (maxClassChars) *maxClassChars = summary.maxClassChars;
        if (values) *values = summary.values;
        if (maxValueNameChars) *maxValueNameChars = summary.maxValueNameChars;
        if (maxValueBytes) *maxValueBytes = summary.maxValueBytes;
        if (securityDescriptorBytes) *securityDescriptorBytes = 0;
        putFileTime(lastWriteTime, summary.lastWrite);
        return ERROR_SUCCESS;
    });
}
