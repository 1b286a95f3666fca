#include "registry.h"

#include "text/case_folding.h"

#include <cstring>
#include <functional>

#include "key_paths.h"
#include "registry_error.h"

namespace pelmora::emu::registry {

static RegisterComponent<Registry> registration{boot_order::registry};

Registry::Registry(Handheld& handheld) : store_(handheld.root().registryFile()) {}

Registry& Registry::current() { return Handheld::current().get<Registry>(); }

void Registry::powerOff() {
    handles_.closeAll();
    cursors_.forgetAll();
}

KeyId Registry::keyOf(HKEY key) const {
    auto id = handles_.resolve(key);
    if (!id) throw RegistryError(ERROR_INVALID_HANDLE);
    return *id;
}

KeyId Registry::existingKey(TreeQueries& tree, HKEY key, std::u16string_view path) {
    const KeyId base = keyOf(key);
    if (!tree.exists(base)) throw RegistryError(ERROR_KEY_DELETED);
    auto found = findPath(tree, base, path);
    if (!found) throw RegistryError(ERROR_FILE_NOT_FOUND);
    return *found;
}

bool Registry::keyExists(HKEY key, std::u16string_view path) {
    return read([&](TreeQueries& tree) {
        const KeyId base = keyOf(key);
        return tree.exists(base) && findPath(tree, base, path).has_value();
    });
}

void Registry::createKey(HKEY key, std::u16string_view path) {
    write([&](TreeQueries& tree) {
        const KeyId base = keyOf(key);
        if (!tree.exists(base)) throw RegistryError(ERROR_KEY_DELETED);
        createPath(tree, base, path);
    });
}

bool Registry::deleteKey(HKEY key, std::u16string_view path) {
    return write([&](TreeQueries& tree) {
        const KeyId base = keyOf(key);
        auto found = tree.exists(base) ? findPath(tree, base, path) : std::nullopt;
        if (!found) return false;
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
        if (!tree.exists(base)) throw RegistryError(ERROR_KEY_DELETED);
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
        for (auto entry = tree.subkeyAt(found, 0); entry; entry = tree.subkeyAfter(found, entry->id))
            names.push_back(std::move(entry->name));
        return names;
    });
}

std::vector<NamedValue> Registry::values(HKEY key, std::u16string_view path) {
    return read([&](TreeQueries& tree) {
        const KeyId found = existingKey(tree, key, path);
        std::vector<NamedValue> values;
        for (auto entry = tree.valueAt(found, 0); entry; entry = tree.valueAfter(found, entry->id))
            values.push_back(std::move(entry->named));
        return values;
    });
}

std::vector<Registry::KeyNode> Registry::tree(HKEY key, std::u16string_view path) {
    return read([&](TreeQueries& tree) {
        std::vector<KeyNode> nodes;
        std::function<void(KeyId, const std::u16string&)> visit = [&](KeyId parent,
                                                                     const std::u16string& prefix) {
            for (auto entry = tree.subkeyAt(parent, 0); entry;
                 entry = tree.subkeyAfter(parent, entry->id)) {
                KeyNode node{prefix + entry->name, {}};
                for (auto value = tree.valueAt(entry->id, 0); value;
                     value = tree.valueAfter(entry->id, value->id))
                    node.values.push_back(std::move(value->named));
                const std::u16string below = node.path + u"\\";
                nodes.push_back(std::move(node));
                visit(entry->id, below);
            }
        };
        visit(existingKey(tree, key, path), std::u16string());
        return nodes;
    });
}

std::vector<BYTE> stringData(std::u16string_view text) {
    std::vector<BYTE> data((text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(data.data(), text.data(), text.size() * sizeof(char16_t));
    return data;
}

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

std::vector<BYTE> dwordData(DWORD number) {
    return {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
            static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
}

void Registry::failValueWrites(std::u16string_view name, LONG error) {
    std::lock_guard lock(failuresMutex_);
    if (error == ERROR_SUCCESS)
        valueWriteFailures_.erase(foldName(name));
    else
        valueWriteFailures_[foldName(name)] = error;
}

LONG Registry::valueWriteFailure(std::u16string_view name) const {
    std::lock_guard lock(failuresMutex_);
    auto found = valueWriteFailures_.find(foldName(name));
    return found == valueWriteFailures_.end() ? ERROR_SUCCESS : found->second;
}

}  // namespace pelmora::emu::registry
