// The handheld's registry: one SQLite file in the device root (see store_schema.h), shared by
// every thread of this process and by other processes that open the same root.
//
// The platform functions of platform/registry.h are the primary interface. This component also
// gives emulator code and tests a view by hive (or open handle) and path, without handles.
//
// Behaviour pinned for the platform functions:
// - Hives: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT and HKEY_USERS.
// - Names compare case-insensitively (text/case_folding.h) and keep the case they were created with.
// - Subkeys and values enumerate in creation order; deleting one shifts the later indexes down.
//   A value written again keeps its index.
// - RegDeleteKeyW deletes the key with all its subkeys. A handle to a deleted key (or to a key
//   below it) fails every call with ERROR_KEY_DELETED, until it is closed.
// - Access masks, security attributes, create options and reserved DWORDs are ignored; reserved
//   pointers that are not null give ERROR_INVALID_PARAMETER.
// - Name buffers: sizes in characters including the terminator; when a name does not fit,
//   ERROR_MORE_DATA, the buffer untouched and the count left as given. Data buffers: when the
//   data does not fit, ERROR_MORE_DATA, the buffer untouched and the size set to what is needed.
// - A failing call that returns a key sets *result to null.
// - Key handles are process-wide and go when the handheld shuts down, as its processes end.
// - Names are limited (name_rules.h); value data is not limited beyond the 32-bit size.
#pragma once

#include <map>
#include <mutex>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/handheld.h"
#include "enumeration_cursors.h"
#include "key_handles.h"
#include "read_cache.h"
#include "registry_store.h"
#include "tree_queries.h"

namespace pelmora::emu::registry {

class Registry : public Component {
public:
    explicit Registry(Handheld& handheld);

    // The registry of the open handheld; throws NoHandheldError.
    static Registry& current();

    void makeFactoryImage() override;
    void powerOff() override;

    RegistryStore& store() { return store_; }
    KeyHandles& handles() { return handles_; }
    ReadCache& cache() { return cache_; }
    EnumerationCursors& cursors() { return cursors_; }

    // The key id an open handle or a hive names; throws RegistryError(ERROR_INVALID_HANDLE).
    KeyId keyOf(HKEY key) const;

    // Step `index` of an enumeration of the subkeys or values of `key`, a hive or an open
    // handle; nullopt past the last entry. Right after step `index - 1` of the same handle,
    // with nothing written since, it goes on after the entry found there, so a walk costs the
    // same at every step; else it counts from the first. A deleted key throws
    // RegistryError(ERROR_KEY_DELETED).
    std::optional<SubkeyEntry> subkeyStep(HKEY key, DWORD index);
    std::optional<ValueEntry> valueStep(HKEY key, DWORD index);

    // One transaction of body(TreeQueries&).
    template <class Body>
    auto read(Body&& body) {
        return store_.read([&] {
            TreeQueries tree(store_);
            return body(tree);
        });
    }
    template <class Body>
    auto write(Body&& body) {
        return store_.write([&] {
            TreeQueries tree(store_);
            return body(tree);
        });
    }
    // One write transaction of body(TreeQueries&) that is atomic but not waited onto the disk.
    template <class Body>
    auto writeUnsynced(Body&& body) {
        return store_.writeUnsynced([&] {
            TreeQueries tree(store_);
            return body(tree);
        });
    }
    // body(TreeQueries&) needs no transaction around its statements, each its own.
    template <class Body>
    auto single(Body&& body) {
        return store_.single([&] {
            TreeQueries tree(store_);
            return body(tree);
        });
    }

    // The view. `key` is a hive or an open handle, `path` a subkey path below it. Reading a key
    // that does not exist gives false or nullopt; listing one throws RegistryError.
    bool keyExists(HKEY key, std::u16string_view path);
    void createKey(HKEY key, std::u16string_view path);
    bool deleteKey(HKEY key, std::u16string_view path);
    std::optional<StoredValue> value(HKEY key, std::u16string_view path, std::u16string_view name);
    // Creates the key when it is missing.
    void setValue(HKEY key, std::u16string_view path, std::u16string_view name, DWORD type,
                  std::span<const BYTE> data);
    bool deleteValue(HKEY key, std::u16string_view path, std::u16string_view name);
    std::vector<std::u16string> subkeyNames(HKEY key, std::u16string_view path);
    std::vector<NamedValue> values(HKEY key, std::u16string_view path);

    struct KeyNode {
        std::u16string path;  // below the key listed, with its stored case
        std::vector<NamedValue> values;
        bool operator==(const KeyNode&) const = default;
    };
    // Every key below `key` (not `key` itself), each before its subkeys, in enumeration order.
    std::vector<KeyNode> tree(HKEY key, std::u16string_view path = {});

    // Makes RegSetValueExW of the value `name` (any key, case-insensitive) fail with `error`
    // and write nothing, as a full or failing store would; for tests of callers' failure paths.
    // ERROR_SUCCESS takes the failure away again.
    void failValueWrites(std::u16string_view name, LONG error);
    // The error set for writes of `name`, or ERROR_SUCCESS.
    LONG valueWriteFailure(std::u16string_view name) const;

private:
    KeyId existingKey(TreeQueries& tree, HKEY key, std::u16string_view path);
    template <class Step>
    auto enumerationStep(HKEY key, DWORD index, EnumerationKind kind, Step step);

    RegistryStore store_;
    KeyHandles handles_;
    ReadCache cache_{store_.changeCounter()};
    EnumerationCursors cursors_;
    mutable std::mutex failuresMutex_;
    std::map<std::u16string, LONG> valueWriteFailures_;  // folded names
};

// Value data as the platform stores it.
std::vector<BYTE> stringData(std::u16string_view text);  // UTF-16LE with its terminator
std::vector<BYTE> multiStringData(std::initializer_list<std::u16string_view> strings);
std::vector<BYTE> dwordData(DWORD number);  // little-endian

}  // namespace pelmora::emu::registry
