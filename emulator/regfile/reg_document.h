// What a .reg file says, independent of its text form: key blocks in file order, each creating
// or deleting a key, with the values set or deleted under it. Value data is held as the bytes
// the registry stores, whatever the file's format.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace pelmora::emu::regfile {

enum class RegFormat {
    unicode5,  // "Windows Registry Editor Version 5.00", UTF-16LE with byte order mark
    regedit4,  // "REGEDIT4", narrow text in Windows-1252
};

enum class Hive { localMachine, currentUser, classesRoot, users };
inline constexpr Hive allHives[] = {Hive::localMachine, Hive::currentUser, Hive::classesRoot,
                                    Hive::users};

// "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", ...
std::u16string_view hiveName(Hive hive);
HKEY hiveHandle(Hive hive);
// Case-insensitive; nothing for an unknown hive name.
std::optional<Hive> hiveFromName(std::u16string_view name);

struct KeyPath {
    Hive hive = Hive::localMachine;
    std::vector<std::u16string> names;  // below the hive; empty for the hive itself

    // The subkey path below the hive, names joined with backslashes.
    std::u16string subKey() const;
    // The full path with the hive name, as a key line writes it.
    std::u16string text() const;
};

// The platform's registry holds trees at most this many levels deep; a deeper path in a file is
// refused before it is imported (and before an export would have to walk it).
inline constexpr std::size_t maxKeyDepth = 512;

// Splits "HKEY_...\A\B"; throws std::invalid_argument saying what is wrong (unknown hive, empty
// or overlong key name, a path deeper than maxKeyDepth).
KeyPath parseKeyPath(std::u16string_view text);

struct ValueEntry {
    std::u16string name;  // empty for the default value
    bool remove = false;  // "name"=-
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    int line = 0;  // where the file gave it; 0 when it did not come from a file
};

struct KeyBlock {
    KeyPath path;
    bool remove = false;  // [-KEY]
    std::vector<ValueEntry> values;
    int line = 0;
};

struct RegDocument {
    std::vector<KeyBlock> keys;
};

}  // namespace pelmora::emu::regfile
