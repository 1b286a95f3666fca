// Which module handles have resources, and what they are: PE files loaded as data files, and
// our own shared libraries with the resources they carry. Also keeps the icons handed out for
// each module, which live as long as the module.
//
// PE files that LoadLibraryExW loads with LOAD_LIBRARY_AS_DATAFILE come through the data-file
// loader (pe_data_file.cpp), which attaches their resources to the handle. Libraries the
// kernel loaded are looked up when first asked for: the resources they carry are read then
// and forgotten once the kernel no longer has that module. openDataFile and attachLibrary serve
// code (and tests) that hold a file or a dlopen handle of their own.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "emulator/handheld/handheld.h"
#include "icon.h"
#include "platform/resources.h"
#include "resource_set.h"

namespace pelmora::emu::resources {

class ResourceModules : public Component {
public:
    explicit ResourceModules(Handheld& handheld) : handheld_(handheld) {}

    // Reads a PE file's resources; throws MalformedResource when it is malformed and
    // std::filesystem::filesystem_error when it cannot be read.
    static std::shared_ptr<const ResourceSet> readDataFile(const std::filesystem::path& file);

    // Opens a PE file as a data file and gives its handle; a data file's handle has its lowest
    // bit set, so that it is never mistaken for a loaded library. Throws as readDataFile.
    HMODULE openDataFile(const std::filesystem::path& file);
    // False when `module` is not an open data file.
    bool closeDataFile(HMODULE module);
    bool isDataFile(HMODULE module) const;

    // Gives `module` the resources the library opened as `libraryHandle` carries (none is
    // fine). Throws MalformedResource when they are malformed.
    void attachLibrary(HMODULE module, void* libraryHandle);
    // Gives `module` a resource set of its own choosing.
    void attach(HMODULE module, std::shared_ptr<const ResourceSet> resources);
    // Forgets `module` and the icons handed out for it.
    void detach(HMODULE module);

    // Null when `module` is unknown. Throws MalformedResource when the resources a loaded
    // library carries are malformed.
    std::shared_ptr<const ResourceSet> resourcesOf(HMODULE module);

    // The bytes from `pointer` to the end of the loaded resource it points into, for data handed
    // over by pointer alone; nothing when it lies in no resource of a module known here.
    std::optional<ByteSpan> bytesFrom(const void* pointer) const;

    // The icon of group `name` of `module`, made once and then handed out again. Throws
    // MalformedResource for a bad group; gives nullptr when the module or group is missing.
    HICON icon(HMODULE module, const ResourceName& name);
    // The icon behind a handle LoadIconW gave; null for anything else.
    const Icon* iconOf(HICON icon) const;
    // A copy of it, for threads that do not hold the module (it may go while they read).
    std::optional<Icon> iconCopy(HICON icon) const;

    // No module outlives a power cycle.
    void powerOff() override;

private:
    // A dlopen reference that keeps a library's carried resources mapped.
    struct LibraryReference {
        void operator()(void* object) const;
    };
    struct Module {
        std::shared_ptr<const ResourceSet> resources;
        std::unique_ptr<uint16_t> dataFileAnchor;  // what a data file's handle points next to
        std::map<ResourceName, std::unique_ptr<Icon>> icons;
        // For libraries the kernel loaded: which one, and our reference to it.
        std::weak_ptr<const void> kernelModule;
        std::unique_ptr<void, LibraryReference> library;
    };

    Handheld& handheld_;
    mutable std::mutex mutex_;
    std::map<HMODULE, Module> modules_;
};

}  // namespace pelmora::emu::resources
