/*
 * Ties the store, the handle table and the enumeration cursors together behind calls that take a
 * key and a path. Each such call resolves the handle to a key id, walks the path and does its work
 * within one transaction of the store. Failures leave as RegistryError exceptions, which also end
 * the transaction's body early. The byte builders near the end lay out value data for callers.
 */
#include "registry.h"

#include "text/case_folding.h"

#include <cstring>
#include <functional>

#include "kernel/locked_copy.h"
#include "key_paths.h"
#include "registry_error.h"

namespace pelmora::emu::registry {

static RegisterComponent<Registry> registration{boot_order::registry};

Registry::Registry(Handheld& handheld) : store_(handheld.root().registryFile()) {}

Registry& Registry::current() { return Handheld::current().get<Registry>(); }

// Cursors are dropped with the handles because they are keyed by handle value, and hive values
// stay the same after a restart.
void Registry::powerOff() {
    handles_.closeAll();
    cursors_.forgetAll();
}

// Proves only that the handle is open. The key it names may have been deleted since, so callers
// test that separately inside their transaction.
KeyId Registry::keyOf(HKEY key) const {
    auto id = handles_.resolve(key);
    if (!id) throw RegistryError(ERROR_INVALID_HANDLE);
    return *id;
}

// Shared body of the subkey and value enumerations; `step` does the actual query. It passes on
// both the index and, when known, the id of the entry before it, so the query can continue from
// that id or count up to the index.
template <class Step>
auto Registry::enumerationStep(HKEY key, DWORD index, EnumerationKind kind, Step step) {
    const KeyId found = keyOf(key);
    const auto& changes = store_.changeCounter();
    // Taken before the read: if a write lands in between, the new cursor is kept under the older
    // count, and the next step does not match it and counts again.
    const std::uint64_t count = changes.current();
    auto entry = read([&](TreeQueries& tree) {
        requireExists(tree, found);
        const auto after =
            changes.usable() ? cursors_.previous(key, kind, index, count) : std::nullopt;
        return step(tree, found, EnumerationStep{index, after});
    });
    // Past the last entry nothing is stored, so the cursor of the last entry found stays in place
    // and asking for the end again can still use it.
    if (entry) cursors_.remember(key, kind, index, entry->id, count);
    return entry;
}

std::optional<SubkeyEntry> Registry::subkeyStep(HKEY key, DWORD index) {
    return enumerationStep(key, index, EnumerationKind::subkeys,
                           [](TreeQueries& tree, KeyId found, EnumerationStep step) {
                               return tree.subkeyAt(found, step);
                           });
}

std::optional<ValueEntry> Registry::valueStep(HKEY key, DWORD index) {
    return enumerationStep(key, index, EnumerationKind::values,
                           [](TreeQueries& tree, KeyId found, EnumerationStep step) {
                               return tree.valueAt(found, step);
                           });
}

// Must run inside the caller's transaction, so that the id stays valid for what follows. A deleted
// base and a missing path give different errors; an empty path gives the base itself.
KeyId Registry::existingKey(TreeQueries& tree, HKEY key, std::u16string_view path) {
    const KeyId base = keyOf(key);
    requireExists(tree, base);
    auto found = findPath(tree, base, path);
    if (!found) throw RegistryError(ERROR_FILE_NOT_FOUND);
    return *found;
}

bool Registry::keyExists(HKEY key, std::u16string_view path) {
    return read([&](TreeQueries& tree) {
        const KeyId base = keyOf(key);
        // A deleted base counts as not existing, whereas a handle that is not open throws from
        // keyOf.
        return tree.exists(base) && findPath(tree, base, path).has_value();
    });
}

void Registry::createKey(HKEY key, std::u16string_view path) {
    write([&](TreeQueries& tree) {
        const KeyId base = keyOf(key);
        requireExists(tree, base);
        createPath(tree, base, path);
    });
}

bool Registry::deleteKey(HKEY key, std::u16string_view path) {
    return write([&](TreeQueries& tree) {
        const KeyId base = keyOf(key);
        auto found = tree.exists(base) ? findPath(tree, base, path) : std::nullopt;
        if (!found) return false;
        // An empty path finds the base itself, which this call refuses to delete. A base already
        // gone has returned false above.
        if (*found == base) throw RegistryError(ERROR_INVALID_PARAMETER);
        tree.deleteTree(*found);
        return true;
    });
}

std::optional<StoredValue> Registry::value(HKEY key, std::u16string_view path,
                                           std::u16string_view name) {
    return read([&](TreeQueries& tree) -> std::optional<StoredValue> {
        const KeyId base = keyOf(key);
        auto found = tree.exists(base) ? findPath(tree, base, path) : std::nullopt;
        if (!found) return std::nullopt;
        return tree.value(*found, name);
    });
}

void Registry::setValue(HKEY key, std::u16string_view path, std::u16string_view name, DWORD type,
                        std::span<const BYTE> data) {
    write([&](TreeQueries& tree) {
        const KeyId base = keyOf(key);
        requireExists(tree, base);
        // Key and value are written in one transaction, so a failing value write does not leave
        // newly created keys behind. Keys created here get no class.
        tree.setValue(createPath(tree, base, path).key, name, type, data);
    });
}

bool Registry::deleteValue(HKEY key, std::u16string_view path, std::u16string_view name) {
    return write([&](TreeQueries& tree) {
        const KeyId base = keyOf(key);
        auto found = tree.exists(base) ? findPath(tree, base, path) : std::nullopt;
        return found && tree.deleteValue(*found, name);
    });
}

std::vector<std::u16string> Registry::subkeyNames(HKEY key, std::u16string_view path) {
    return read([&](TreeQueries& tree) {
        const KeyId found = existingKey(tree, key, path);
        std::vector<std::u16string> names;
        for (auto& entry : tree.subkeys(found)) names.push_back(std::move(entry.name));
        return names;
    });
}

std::vector<NamedValue> Registry::values(HKEY key, std::u16string_view path) {
    return read([&](TreeQueries& tree) {
        const KeyId found = existingKey(tree, key, path);
        std::vector<NamedValue> values;
        for (auto& entry : tree.values(found)) values.push_back(std::move(entry.named));
        return values;
    });
}

// Walks depth first in a single read transaction, so the whole listing shows one state. For A with
// a subkey B, followed by C, the result is A, A\B, C.
std::vector<Registry::KeyNode> Registry::tree(HKEY key, std::u16string_view path) {
    return read([&](TreeQueries& tree) {
        std::vector<KeyNode> nodes;
        std::function<void(KeyId, const std::u16string&)> visit = [&](KeyId parent,
                                                                     const std::u16string& prefix) {
            for (const auto& entry : tree.subkeys(parent)) {
                KeyNode node{prefix + entry.name, {}};
                for (auto& value : tree.values(entry.id)) node.values.push_back(std::move(value.named));
                // The child prefix is built before the node is moved into the list, as node.path
                // can no longer be relied on afterwards.
                const std::u16string below = node.path + u"\\";
                nodes.push_back(std::move(node));
                visit(entry.id, below);
            }
        };
        // The starting prefix is empty, which makes the paths relative to the key listed.
        visit(existingKey(tree, key, path), std::u16string());
        return nodes;
    });
}

// The buffer starts zeroed with room for one more unit, which becomes the terminator: "AB" gives
// the six bytes 41 00 42 00 00 00.
std::vector<BYTE> stringData(std::u16string_view text) {
    std::vector<BYTE> data((text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(data.data(), text.data(), text.size() * sizeof(char16_t));
    return data;
}

// Joins terminated strings and ends the list with one more zero unit: "A" and "B" give 41 00 00 00
// 42 00 00 00 00 00. An empty string among them would read as the end of the list, so pass none.
std::vector<BYTE> multiStringData(std::initializer_list<std::u16string_view> strings) {
    std::vector<BYTE> data;
    for (auto text : strings) {
        auto piece = stringData(text);
        data.insert(data.end(), piece.begin(), piece.end());
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// Shifting makes the byte order independent of the host: 0x409 gives 09 04 00 00.
std::vector<BYTE> dwordData(DWORD number) {
    return {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
            static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
}

// Only records the error under the folded name, replacing an earlier one. A write is affected when
// its code asks valueWriteFailure; setValue of this class does not.
void Registry::failValueWrites(std::u16string_view name, LONG error) {
    std::lock_guard lock(failuresMutex_);
    if (error == ERROR_SUCCESS)
        valueWriteFailures_.erase(foldName(name));
    else
        valueWriteFailures_[foldName(name)] = error;
}

LONG Registry::valueWriteFailure(std::u16string_view name) const {
    return kernel::lockedCopy(failuresMutex_, valueWriteFailures_, foldName(name))
        .value_or(ERROR_SUCCESS);
}

}  // namespace pelmora::emu::registry
