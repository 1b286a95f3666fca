#include "registry_export.h"

#include "reg_writer.h"
#include "registry/registry_key.h"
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

std::vector<std::u16string> subkeyNames(HKEY key, const KeyPath& path) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_KEY_NAME_CHARS + 1];
        DWORD chars = MAX_KEY_NAME_CHARS + 1;
        const LONG result = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return names;
        if (result != ERROR_SUCCESS) failed(path, "list the subkeys of", result);
        names.emplace_back(name, chars);
    }
}

std::vector<ValueEntry> valuesOf(HKEY key, const KeyPath& path) {
    DWORD maxValueBytes = 0;
    const LONG info = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, &maxValueBytes, nullptr, nullptr);
    if (info != ERROR_SUCCESS) failed(path, "query", info);

    std::vector<ValueEntry> values;
    std::u16string name(MAX_VALUE_NAME_CHARS + 1, u'\0');
    std::vector<BYTE> data(std::max<DWORD>(maxValueBytes, 1));
    for (DWORD index = 0;;) {
        DWORD nameChars = DWORD(name.size());
        DWORD type = 0;
        DWORD dataBytes = DWORD(data.size());
        const LONG result = RegEnumValueW(key, index, name.data(), &nameChars, nullptr, &type,
                                          data.data(), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) return values;
        if (result == ERROR_MORE_DATA) {
            // A value grew since the query; try the same index again with room for it.
            data.resize(std::max<size_t>(size_t(dataBytes), data.size() * 2));
            continue;
        }
        if (result != ERROR_SUCCESS) failed(path, "read the values of", result);
        ValueEntry value;
        value.name.assign(name.data(), nameChars);
        value.type = type;
        value.data.assign(data.begin(), data.begin() + dataBytes);
        values.push_back(std::move(value));
        ++index;
    }
}

void readKey(HKEY key, const KeyPath& path, RegDocument& document, const KeyPath& top) {
    // Import refuses such paths, yet a registry may hold them from elsewhere: walking one would
    // go as deep as it is, and its key lines alone would grow as the square of its depth.
    if (path.names.size() > maxKeyDepth)
        throw RegExportError("cannot export [" + toUtf8(top.text()) + "]: it holds keys deeper than " +
                             std::to_string(maxKeyDepth) + " levels, more than the registry allows");
    KeyBlock block;
    block.path = path;
    block.values = valuesOf(key, path);
    document.keys.push_back(std::move(block));
    for (const auto& name : subkeyNames(key, path)) {
        registry::RegistryKey child;
        const LONG result = child.open(key, name);
        KeyPath childPath = path;
        childPath.names.push_back(name);
        if (result != ERROR_SUCCESS) failed(childPath, "open", result);
        readKey(child.get(), childPath, document, top);
    }
}

}  // namespace

RegDocument readFromRegistry(const KeyPath& top) {
    // Walk down one name at a time, taking each name as the registry stores it.
    KeyPath stored;
    stored.hive = top.hive;
    registry::RegistryKey key(hiveHandle(top.hive));  // closing a hive changes nothing
    for (const auto& wanted : top.names) {
        std::u16string name = wanted;
        for (const auto& existing : subkeyNames(key.get(), stored))
            if (sameName(existing, wanted)) {
                name = existing;
                break;
            }
        stored.names.push_back(name);
        HKEY opened = nullptr;
        const LONG result = RegOpenKeyExW(key.get(), name.c_str(), 0, KEY_READ, &opened);
        if (result == ERROR_FILE_NOT_FOUND)
            throw RegExportError("no key [" + toUtf8(top.text()) + "]");
        if (result != ERROR_SUCCESS) failed(stored, "open", result);
        key.reset(opened);
    }
    RegDocument document;
    readKey(key.get(), stored, document, stored);
    return document;
}

RegDocument readWholeRegistry() {
    RegDocument document;
    for (Hive hive : allHives) {
        KeyPath root;
        root.hive = hive;
        RegDocument part = readFromRegistry(root);
        const bool always = hive == Hive::localMachine || hive == Hive::currentUser;
        if (!always && part.keys.size() == 1 && part.keys[0].values.empty()) continue;
        for (auto& block : part.keys) document.keys.push_back(std::move(block));
    }
    return document;
}

}  // namespace pelmora::emu::regfile
