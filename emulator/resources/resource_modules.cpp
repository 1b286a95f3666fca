/*
 * Keeps, for each module handle, its resources and the icons made from them. An entry comes from
 * openDataFile, which makes up its own handle, from attach, which is given a set, or from
 * resourcesOf, which reads a loaded library's embedded resources when first asked. An HICON is the
 * address of an Icon held in its module's entry, so it dies when that entry is removed or attached
 * anew. One mutex guards the map.
 */
#include "resource_modules.h"

#include <dlfcn.h>

#include <fstream>
#include <iterator>

#include "embedded_resources.h"
#include "kernel/modules.h"
#include "pe_resources.h"

namespace pelmora::emu::resources {

namespace {
// Made before the kernel's modules and gone after them, which detach from us as they unload.
RegisterComponent<ResourceModules> registration{boot_order::modules - 1};

const WORD iconType = 3;
const WORD iconGroupType = 14;
}  // namespace

std::shared_ptr<const ResourceSet> ResourceModules::readDataFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::filesystem::filesystem_error(
            "cannot open", file, std::make_error_code(std::errc::no_such_file_or_directory));
    // The extra parentheses keep this from being taken as the declaration of a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        throw std::filesystem::filesystem_error("cannot read", file, std::make_error_code(std::errc::io_error));
    return readPeResources(std::move(bytes));
}

HMODULE ResourceModules::openDataFile(const std::filesystem::path& file) {
    // Read before the lock is taken, so a slow file holds up no other caller and a bad one leaves
    // the map untouched.
    auto resources = readDataFile(file);
    auto anchor = std::make_unique<uint16_t>(0);
    // A uint16_t lies at an even address, so the low bit is free to mark the handle: 0x5010
    // becomes 0x5011. The entry keeps the anchor allocated, so no other data file can get the same
    // handle while this one is open.
    auto* handle = reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(anchor.get()) | 1);
    std::lock_guard lock(mutex_);
    Module& module = modules_[handle];
    module.resources = std::move(resources);
    module.dataFileAnchor = std::move(anchor);
    return handle;
}

bool ResourceModules::closeDataFile(HMODULE module) {
    std::lock_guard lock(mutex_);
    auto found = modules_.find(module);
    // Only handles made by openDataFile have an anchor; a module attached by other means is left
    // in place.
    if (found == modules_.end() || !found->second.dataFileAnchor) return false;
    modules_.erase(found);
    return true;
}

bool ResourceModules::isDataFile(HMODULE module) const {
    std::lock_guard lock(mutex_);
    auto found = modules_.find(module);
    return found != modules_.end() && found->second.dataFileAnchor;
}

void ResourceModules::attachLibrary(HMODULE module, void* libraryHandle) {
    attach(module, readEmbeddedResources(libraryHandle));
}

void ResourceModules::attach(HMODULE module, std::shared_ptr<const ResourceSet> resources) {
    std::lock_guard lock(mutex_);
    Module& entry = modules_[module];
    entry.resources = std::move(resources);
    entry.dataFileAnchor.reset();
    // The icons were decoded from the set just replaced, so handles to them end here.
    entry.icons.clear();
}

void ResourceModules::detach(HMODULE module) {
    std::lock_guard lock(mutex_);
    modules_.erase(module);
}

void ResourceModules::LibraryReference::operator()(void* object) const {
    if (object) dlclose(object);
}

std::shared_ptr<const ResourceSet> ResourceModules::resourcesOf(HMODULE module) {
    // Asked before taking our lock: the kernel holds its own while it attaches data files here.
    std::shared_ptr<const kernel::Module> loaded = handheld_.get<kernel::Modules>().find(module);
    std::lock_guard lock(mutex_);
    auto found = modules_.find(module);
    // A kernelModule that was never set counts as expired too. The test for `library` tells such
    // an entry from one made below whose module the kernel has since unloaded.
    if (found != modules_.end() && found->second.kernelModule.expired() && !found->second.library)
        return found->second.resources;  // attached explicitly
    // The handle alone is not enough, as another library may have been given the same one; it must
    // be the same module object. The test of `loaded` keeps two nulls from counting as a match.
    if (found != modules_.end() && found->second.kernelModule.lock() == loaded && loaded)
        return found->second.resources;
    if (found != modules_.end()) modules_.erase(found);  // the kernel unloaded that library
    // Data files are served only through attach, and a module without a file has nothing to open.
    if (!loaded || loaded->isDataFile() || loaded->file().empty()) return nullptr;

    // A library of ours the kernel loaded: take a reference of our own, for as long as we
    // point into it.
    std::unique_ptr<void, LibraryReference> object(dlopen(loaded->file().c_str(), RTLD_NOW | RTLD_NOLOAD));
    // With RTLD_NOLOAD, dlopen gives null for a library that is not already in the process instead
    // of loading it.
    if (!object) return nullptr;
    auto resources = readEmbeddedResources(object.get());
    // The entry is made after the parse, so a throw there leaves no half-filled entry and `object`
    // gives its reference back.
    Module& entry = modules_[module];
    entry.resources = resources;
    entry.kernelModule = loaded;
    entry.library = std::move(object);
    return resources;
}

// Gives the rest of the resource from the pointer on: 40 bytes into a resource of 100 it returns
// the last 60. An address just past the end does not match, nor does an empty resource.
std::optional<ByteSpan> ResourceModules::bytesFrom(const void* pointer) const {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    std::lock_guard lock(mutex_);
    for (const auto& [handle, module] : modules_) {
        if (!module.resources) continue;
        for (const ResourceEntry& entry : module.resources->entries()) {
            // Compared as addresses: the pointer may come from anywhere.
            const auto begin = reinterpret_cast<uintptr_t>(entry.data.data());
            if (address >= begin && address < begin + entry.data.size())
                return entry.data.subspan(address - begin);
        }
    }
    return std::nullopt;
}

HICON ResourceModules::icon(HMODULE module, const ResourceName& name) {
    // This makes the entry if need be. It takes the mutex itself, so it must come before our lock,
    // and the entry is looked up again in case it went away in between.
    if (!resourcesOf(module)) return nullptr;
    std::lock_guard lock(mutex_);
    auto found = modules_.find(module);
    if (found == modules_.end()) return nullptr;
    Module& entry = found->second;
    // Asking again for the same name gives the same handle.
    if (auto made = entry.icons.find(name); made != entry.icons.end())
        return reinterpret_cast<HICON>(made->second.get());
    const ResourceSet& set = *entry.resources;
    const auto group = set.find(ResourceName(iconGroupType), name);
    if (!group.entry) return nullptr;
    const WORD language = group.entry->language;
    auto image = [&](WORD id) -> std::optional<ByteSpan> {
        // Images in the group's language first, as the group was made with them.
        auto lookup = set.find(ResourceName(iconType), ResourceName(id), language);
        if (!lookup.entry) lookup = set.find(ResourceName(iconType), ResourceName(id));
        if (!lookup.entry) return std::nullopt;
        return lookup.entry->data;
    };
    // If decoding throws, nothing is stored and the next call tries again. The Icon has its own
    // allocation, so its address holds while the map changes.
    auto made = std::make_unique<Icon>(loadIcon(group.entry->data, image));
    HICON handle = reinterpret_cast<HICON>(made.get());
    entry.icons.emplace(name, std::move(made));
    return handle;
}

// The handle is compared and never followed, so a foreign one just gives null. The result is used
// outside the lock and is good only while the module's entry stays.
const Icon* ResourceModules::iconOf(HICON icon) const {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, module] : modules_)
        for (const auto& [name, made] : module.icons)
            if (reinterpret_cast<HICON>(made.get()) == icon) return made.get();
    return nullptr;
}

// Copies under the lock, so the result outlives the module.
std::optional<Icon> ResourceModules::iconCopy(HICON icon) const {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, module] : modules_)
        for (const auto& [name, made] : module.icons)
            if (reinterpret_cast<HICON>(made.get()) == icon) return *made;
    return std::nullopt;
}

void ResourceModules::powerOff() {
    std::lock_guard lock(mutex_);
    // This ends every icon and data file handle and drops the references held on libraries.
    modules_.clear();
}

}  // namespace pelmora::emu::resources
