/*
 * Translates between the written form of registry keys and their parsed form. hiveName is the one
 * table of hive spellings: hiveFromName searches it, and KeyPath::text writes from it.
 * parseKeyPath checks every part of a path as it splits it, so the paths it returns hold no empty,
 * overlong or NUL-bearing names.
 */
#include "reg_document.h"

#include <string>

namespace pelmora::emu::regfile {

namespace {
char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

bool equalIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}
}  // namespace

std::u16string_view hiveName(Hive hive) {
    switch (hive) {
    case Hive::localMachine: return u"HKEY_LOCAL_MACHINE";
    case Hive::currentUser: return u"HKEY_CURRENT_USER";
    case Hive::classesRoot: return u"HKEY_CLASSES_ROOT";
    case Hive::users: return u"HKEY_USERS";
    }
    // Reached only by a value outside the enumeration.
    return u"";
}

HKEY hiveHandle(Hive hive) {
    switch (hive) {
    case Hive::localMachine: return HKEY_LOCAL_MACHINE;
    case Hive::currentUser: return HKEY_CURRENT_USER;
    case Hive::classesRoot: return HKEY_CLASSES_ROOT;
    case Hive::users: return HKEY_USERS;
    }
    return nullptr;
}

std::optional<Hive> hiveFromName(std::u16string_view name) {
    // Goes through allHives, so a hive left out of that list would have a name but never be
    // recognised.
    for (Hive hive : allHives)
        if (equalIgnoringAsciiCase(name, hiveName(hive))) return hive;
    return std::nullopt;
}

std::u16string KeyPath::subKey() const {
    std::u16string joined;
    for (const auto& name : names) {
        // Names are joined without a leading backslash: A and B give A\B, and the hive itself
        // gives an empty string.
        if (!joined.empty()) joined += u'\\';
        joined += name;
    }
    return joined;
}

std::u16string KeyPath::text() const {
    std::u16string full(hiveName(hive));
    for (const auto& name : names) {
        full += u'\\';
        full += name;
    }
    return full;
}

KeyPath parseKeyPath(std::u16string_view text) {
    KeyPath path;
    const size_t hiveEnd = text.find(u'\\');
    // Without a backslash hiveEnd is npos and the whole text is taken as the hive name.
    const auto hive = hiveFromName(text.substr(0, hiveEnd));
    if (!hive)
        throw std::invalid_argument(
            "unknown hive (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or HKEY_USERS)");
    path.hive = *hive;
    if (hiveEnd == std::u16string_view::npos) return path;
    size_t start = hiveEnd + 1;
    while (true) {
        const size_t end = text.find(u'\\', start);
        const auto name = text.substr(start, end == std::u16string_view::npos ? end : end - start);
        if (name.empty()) throw std::invalid_argument("empty key name in the key path");
        // The registry takes names as terminated strings: a NUL would cut the name short.
        if (name.find(u'\0') != std::u16string_view::npos)
            throw std::invalid_argument("key name holds a NUL character");
        if (name.size() > MAX_KEY_NAME_CHARS)
            throw std::invalid_argument("key name longer than " + std::to_string(MAX_KEY_NAME_CHARS) +
                                        " characters");
        // Tested before the name is added, so exactly maxKeyDepth names are accepted and one more
        // is refused.
        if (path.names.size() == maxKeyDepth)
            throw std::invalid_argument("key path deeper than " + std::to_string(maxKeyDepth) +
                                        " levels");
        path.names.emplace_back(name);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return path;
}

}  // namespace pelmora::emu::regfile
