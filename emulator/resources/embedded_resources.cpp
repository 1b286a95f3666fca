/*
 * Finds the two symbols that enclose a library's resource bytes and parses the range between them.
 * Neither symbol is fine and gives an empty set; just one is an error.
 */
#include "embedded_resources.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "res_format.h"

namespace pelmora::emu::resources {

namespace {

// The address of `symbol` when the library itself defines it.
const uint8_t* ownSymbol(void* libraryHandle, const char* symbol) {
    dlerror();
    void* address = dlsym(libraryHandle, symbol);
    if (!address) return nullptr;
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(libraryHandle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    if (!dladdr(address, &info) || !info.dli_fname || !map->l_name) return nullptr;
    // dlsym also searches the library's dependencies, so the path of the object holding the
    // address must equal the path behind the handle.
    if (std::strcmp(info.dli_fname, map->l_name) != 0) return nullptr;
    return static_cast<const uint8_t*>(address);
}

}  // namespace

std::shared_ptr<const ResourceSet> readEmbeddedResources(void* libraryHandle) {
    const uint8_t* begin = ownSymbol(libraryHandle, "pelmora_resources_begin");
    const uint8_t* end = ownSymbol(libraryHandle, "pelmora_resources_end");
    if (!begin && !end) return std::make_shared<ResourceSet>();
    if (!begin || !end || end < begin) throw MalformedResource("carried resources are cut");
    return readResFormat(ByteSpan(begin, static_cast<size_t>(end - begin)));
}

}  // namespace pelmora::emu::resources
