/*
 * Reads and writes keys under HKEY_LOCAL_MACHINE for the tests, reporting a failed write as a test
 * failure where it happens. Reading goes from subkeyNames, which lists the keys, to readValue and
 * readString, which fetch the values and clear a shared wellFormed flag when the stored form is
 * off, so one flag sums up a whole key. Writers go through create, which makes the key when it is
 * missing. Opened handles are held by a Key, which closes them at the end of its scope.
 */
#include "device_registry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pelmora::testing {

namespace {

struct Key {
    HKEY key = nullptr;
    Key() = default;
    explicit Key(HKEY opened) : key(opened) {}
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key) RegCloseKey(key);
    }
};

std::optional<std::vector<BYTE>> readValue(HKEY key, const char16_t* name, DWORD expectedType,
                                           bool& wellFormed) {
    DWORD type = 0;
    DWORD bytes = 0;
    // The first call, with no buffer, only asks for the size; the second fills a buffer of that
    // size. A wrong type clears wellFormed, but the bytes are still returned.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(bytes);
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    if (type != expectedType) wellFormed = false;
    return data;
}

std::optional<std::u16string> readString(HKEY key, const char16_t* name, bool& wellFormed) {
    auto data = readValue(key, name, REG_SZ, wellFormed);
    if (!data) return std::nullopt;
    // Stored with exactly one terminator, as the platform writes strings.
    if (data->size() < 2 || data->size() % 2 || (*data)[data->size() - 1] || (*data)[data->size() - 2]) {
        wellFormed = false;
        return std::u16string();
    }
    // The terminator is left off: COM1: is stored in 12 bytes, and 12 / 2 - 1 gives its 5
    // characters. A second terminator would stay in the string and make a comparison fail.
    return std::u16string(reinterpret_cast<const char16_t*>(data->data()), data->size() / 2 - 1);
}

HKEY create(const std::u16string& path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    return key;
}

}  // namespace

std::vector<std::u16string> subkeyNames(const std::u16string& path) {
    std::vector<std::u16string> names;
    Key key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS)
        return names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[MAX_KEY_NAME_CHARS + 1];
        // Reset for each name, because the call replaces the buffer size with the length of the
        // name it found.
        DWORD chars = MAX_KEY_NAME_CHARS + 1;
        if (RegEnumKeyExW(key.key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, chars);
    }
    return names;
}

std::map<std::u16string, ActiveKey> readActiveKeys() {
    std::map<std::u16string, ActiveKey> keys;
    for (const auto& name : subkeyNames(u"Drivers\\Active")) {
        Key key;
        const std::u16string path = u"Drivers\\Active\\" + name;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key.key),
                  ERROR_SUCCESS);
        ActiveKey active;
        active.name = readString(key.key, u"Name", active.wellFormed).value_or(u"<none>");
        auto handle = readValue(key.key, u"Hnd", REG_DWORD, active.wellFormed);
        // Hnd is required, so a missing one counts as malformed; a missing Key further down is
        // allowed and stays empty.
        if (handle && handle->size() == sizeof(DWORD))
            std::memcpy(&active.handle, handle->data(), sizeof(DWORD));
        else
            active.wellFormed = false;
        active.builtInKey = readString(key.key, u"Key", active.wellFormed);
        keys[name] = active;
    }
    return keys;
}

void deleteKeyTree(const std::u16string& path) {
    const LONG status = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

void setString(const std::u16string& path, const char16_t* name, const std::u16string& value) {
    Key key(create(path));
    // The size is in bytes and includes the terminator, as readString demands.
    EXPECT_EQ(RegSetValueExW(key.key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * 2)),
              ERROR_SUCCESS);
}

void setDword(const std::u16string& path, const char16_t* name, DWORD value) {
    Key key(create(path));
    EXPECT_EQ(RegSetValueExW(key.key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value),
              ERROR_SUCCESS);
}

void writeBuiltIns(const std::vector<BuiltInEntry>& entries) {
    // The names are collected in full before the first deletion, so removing keys cannot shift the
    // enumeration index.
    for (const auto& existing : subkeyNames(u"Drivers\\BuiltIn"))
        deleteKeyTree(u"Drivers\\BuiltIn\\" + existing);
    for (const auto& entry : entries) {
        const std::u16string path = u"Drivers\\BuiltIn\\" + entry.key;
        Key made(create(path));
        if (entry.prefix) setString(path, u"Prefix", *entry.prefix);
        if (entry.index) setDword(path, u"Index", *entry.index);
        if (entry.dll) setString(path, u"Dll", *entry.dll);
    }
}

}  // namespace pelmora::testing
