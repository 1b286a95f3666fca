// Libraries of this build, put into a test handheld's \Windows as the installer would.
#pragma once

#include <map>
#include <set>

#include "platform/resources.h"
#include "support/temp_handheld.h"

namespace pelmora::testing {

// Copies the built library `fileName` (e.g. u"Strings_0409.dll") into the handheld's Windows
// folder, replacing an earlier copy.
void installBuiltLibrary(TempHandheld& handheld, const char16_t* fileName);

// The languages each resource type of a loaded module is present in, by type number.
std::map<WORD, std::set<WORD>> resourceLanguages(HMODULE module);

}  // namespace pelmora::testing
