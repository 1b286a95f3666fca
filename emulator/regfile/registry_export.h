// Reading keys out of the registry through the public registry functions, for export.
#pragma once

#include "reg_document.h"

namespace pelmora::emu::regfile {

// The key and everything below it: each key with its values in enumeration order, then its
// subkeys, depth first, every name in its stored case. Throws RegExportError when the key does
// not exist, holds keys deeper than maxKeyDepth, or the registry fails.
RegDocument readFromRegistry(const KeyPath& top);

// HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER; HKEY_CLASSES_ROOT and HKEY_USERS after them when
// they hold anything.
RegDocument readWholeRegistry();

}  // namespace pelmora::emu::regfile
