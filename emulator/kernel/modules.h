// The modules loaded in the current power cycle, by handle, with reference counts; and the
// settings that make a module or one export missing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "handheld/handheld.h"
#include "module.h"

namespace pelmora::emu::kernel {

// Loads a file as a data file (LOAD_LIBRARY_AS_DATAFILE): returns its module, or null when the
// file is not of its format. The resource loader registers one for PE resource libraries.
using DataFileLoader =
    std::function<std::shared_ptr<Module>(const std::filesystem::path& file,
                                          const std::u16string& fileName)>;

class DataFileLoaders {
public:
    static void add(DataFileLoader loader);
    static std::vector<DataFileLoader> all();
};

struct RegisterDataFileLoader {
    explicit RegisterDataFileLoader(DataFileLoader loader) { DataFileLoaders::add(std::move(loader)); }
};

class Modules : public Component {
public:
    explicit Modules(Handheld& handheld);
    ~Modules() override;

    // LoadLibraryExW: a bare name or \Windows\name; the same module again gives the same
    // handle. Throws PlatformError. References are counted per process: a module goes once no
    // process holds it.
    HMODULE load(std::u16string_view name, bool asDataFile);
    // FreeLibrary: false for a handle the calling process holds no reference to.
    bool free(HMODULE handle);
    // GetProcAddressW. Throws PlatformError.
    FARPROC procedure(HMODULE handle, LPCWSTR name);

    // The module behind a handle; null for an unknown one.
    std::shared_ptr<Module> find(HMODULE handle) const;
    // 0 for an unknown handle: every process's references, or those of one process.
    unsigned referenceCount(HMODULE handle) const;
    unsigned referenceCount(HMODULE handle, DWORD processId) const;
    std::size_t loadedCount() const;
    // References that processes still held when they ended and that their end gave back: what
    // a program forgot to free, since the handheld was opened.
    unsigned referencesLeftAtEnd() const;

    // A missing module does not load (ERROR_MOD_NOT_FOUND); a missing export is not found
    // (ERROR_PROC_NOT_FOUND), by its name or by its ordinal. Names of modules compare without
    // regard to case; they stay set across power cycles.
    void setModuleMissing(std::u16string_view module);
    void restoreModule(std::u16string_view module);
    void setExportMissing(std::u16string_view module, std::string_view exportName);
    void restoreExport(std::u16string_view module, std::string_view exportName);
    // Whether a module has been made missing; the device manager asks it for its drivers.
    bool moduleMissing(std::u16string_view fileName) const;

    void powerOff() override;

private:
    struct Loaded {
        std::shared_ptr<Module> module;
        std::string key;
        std::map<DWORD, unsigned> references;  // by process id
        unsigned total() const;
    };
    HMODULE add(std::string key, std::shared_ptr<Module> module);
    HMODULE reuse(const std::string& key);
    void unload(HMODULE handle);
    DWORD callingProcess() const;
    // A process that ends gives back every reference it still holds.
    void releaseProcess(DWORD processId);
    bool exportMissing(std::u16string_view fileName, std::string_view exportName) const;

    Handheld& handheld_;
    // Recursive: a library entry routine may load or free libraries.
    mutable std::recursive_mutex mutex_;
    std::map<std::uintptr_t, Loaded> byHandle_;
    std::vector<std::uintptr_t> loadOrder_;
    std::uint32_t lastHandle_ = 0x10000000;
    unsigned leftAtEnd_ = 0;
    std::set<std::u16string> missingModules_;                         // folded names
    std::set<std::pair<std::u16string, std::string>> missingExports_;  // folded module, export
};

}  // namespace pelmora::emu::kernel
