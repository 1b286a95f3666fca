// Arguments of the registry steps.
#pragma once

#include <string>

#include "regfile/reg_document.h"

namespace pelmora::emu::script {

// KEY: a key below its hive, "HKEY_LOCAL_MACHINE\Software\Pelmora" say; a ScriptError otherwise.
regfile::KeyPath keyPath(const std::string& text);

}  // namespace pelmora::emu::script
