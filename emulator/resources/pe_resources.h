// The resources of a PE image file (PE32+ as windres and the mingw linker make them; PE32 too),
// read without mapping or running anything.
#pragma once

#include <memory>
#include <vector>

#include "resource_set.h"

namespace pelmora::emu::resources {

// Checks the headers, the section table and the whole resource tree, and maps every data entry
// through the sections. Throws MalformedResource for anything malformed or truncated. A PE file
// without a resource directory gives an empty set.
std::shared_ptr<const ResourceSet> readPeResources(std::vector<uint8_t> file);

}  // namespace pelmora::emu::resources
