// Resources carried inside one of our own ELF shared libraries: the .res bytes the build put
// between the symbols pelmora_resources_begin and pelmora_resources_end (see
// cmake/PelmoraResources.cmake).
#pragma once

#include <memory>

#include "resource_set.h"

namespace pelmora::emu::resources {

// The resources of the library opened with dlopen as `libraryHandle`; an empty set when the
// library carries none (a symbol that only a library it depends on defines does not count).
// Throws MalformedResource when the carried bytes are malformed. The set points into the
// library, which must stay loaded as long as the set is used.
std::shared_ptr<const ResourceSet> readEmbeddedResources(void* libraryHandle);

}  // namespace pelmora::emu::resources
