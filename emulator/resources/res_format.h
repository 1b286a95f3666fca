// The binary .res format windres writes: one header and the data of each resource, each
// DWORD-aligned. Our own shared libraries carry their resources in this form.
#pragma once

#include <memory>
#include <vector>

#include "resource_set.h"

namespace pelmora::emu::resources {

// Reads resources whose bytes live elsewhere and outlive the set (a loaded library's data).
std::shared_ptr<const ResourceSet> readResFormat(ByteSpan bytes);
// Reads resources from bytes the set keeps.
std::shared_ptr<const ResourceSet> readResFormat(std::vector<uint8_t> bytes);

}  // namespace pelmora::emu::resources
