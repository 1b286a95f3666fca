#include "registry_export.h"

#include "handheld/handheld.h"
#include "reg_writer.h"
#include "registry/registry.h"
#include "registry/registry_error.h"
#include "registry/registry_store.h"
#include "registry/tree_queries.h"
#include "text/text_encoding.h"
#include "text/case_folding.h"
#include "text/utf.h"

namespace pelmora::emu::regfile {

namespace {

[[noreturn]] void failed(const KeyPath& path, const char* what, LONG error) {
    throw RegExportError("cannot " + std::string(what) + " [" + toUtf8(path.text()) +
                         "] (registry error " + std::to_string(error) + ")");
}

// As the registry compares key names.
bool sameName(std::u16string_view a, std::u16string_view b) { return foldName(a) == foldName(b); }

using registry::KeyId;
using registry::TreeQueries;

std::vector<ValueEntry> valuesOf(TreeQueries& tree, KeyId key) {
    std::vector<ValueEntry> values;
    for (auto& stored : tree.values(key)) {
        ValueEntry value;
        value.name = std::move(stored.named.name);
        value.type = stored.named.value.type;
        value.data = std::move(stored.named.value.data);
        values.push_back(std::move(value));
    }
    return values;
}

void readKey(TreeQueries& tree, KeyId key, const KeyPath& path, RegDocument& document,
             const KeyPath& top) {
    // Import refuses such paths, yet a registry may hold them from elsewhere: walking one would
    // go as deep as it is, and its key lines alone would grow as the square of its depth.
    if (path.names.size() > maxKeyDepth)
        throw RegExportError("cannot export [" + toUtf8(top.text()) + "]: it holds keys deeper than " +
                             std::to_string(maxKeyDepth) + " levels, more than the registry allows");
    KeyBlock block;
    block.path = path;
    block.values = valuesOf(tree, key);
    document.keys.push_back(std::move(block));
    for (const auto& child : tree.subkeys(key)) {
        KeyPath childPath = path;
        childPath.names.push_back(child.name);
        readKey(tree, child.id, childPath, document, top);
    }
}

// The key and everything below it, read inside the caller's transaction.
void readTree(registry::Registry& registry, TreeQueries& tree, const KeyPath& top,
              RegDocument& document) {
    // Walk down one name at a time, taking each name as the registry stores it.
    KeyPath stored;
    stored.hive = top.hive;
    KeyId key = registry.keyOf(hiveHandle(top.hive));
    for (const auto& wanted : top.names) {
        std::optional<registry::SubkeyEntry> found;
        for (auto& child : tree.subkeys(key))
            if (sameName(child.name, wanted)) {
                found = std::move(child);
                break;
            }
        if (!found) throw RegExportError("no key [" + toUtf8(top.text()) + "]");
        stored.names.push_back(found->name);
        key = found->id;
    }
    readKey(tree, key, stored, document, stored);
}

// Runs `read` in one read transaction of the registry, so that the export is one consistent
// picture even while an import or a delete goes on in another process.
template <class Read>
RegDocument inOneTransaction(const KeyPath& top, Read&& read) {
    try {
        auto& registry = registry::Registry::current();
        return registry.read([&](TreeQueries& tree) {
            RegDocument document;
            read(registry, tree, document);
            return document;
        });
    } catch (const registry::RegistryError& error) {
        failed(top, "read", error.code());
    } catch (const NoHandheldError&) {
        failed(top, "read", ERROR_NOT_READY);
    } catch (const registry::StoreError& error) {
        throw RegExportError("cannot read [" + toUtf8(top.text()) + "]: " + error.what());
    }
}

}  // namespace

RegDocument readFromRegistry(const KeyPath& top) {
    return inOneTransaction(top, [&](registry::Registry& registry, TreeQueries& tree,
                                     RegDocument& document) {
        readTree(registry, tree, top, document);
    });
}

RegDocument readWholeRegistry() {
    KeyPath whole;
    return inOneTransaction(whole, [&](registry::Registry& registry, TreeQueries& tree,
                                       RegDocument& document) {
        for (Hive hive : allHives) {
            KeyPath root;
            root.hive = hive;
            RegDocument part;
            readTree(registry, tree, root, part);
            const bool always = hive == Hive::localMachine || hive == Hive::currentUser;
            if (!always && part.keys.size() == 1 && part.keys[0].values.empty()) continue;
            for (auto& block : part.keys) document.keys.push_back(std::move(block));
        }
    });
}

}  // namespace pelmora::emu::regfile
