/*
 * Loads modules, counts who holds them and finds their exports. load() turns a name into a device
 * path and then a key, and either reuses the entry with that key or has add() enter and attach a
 * new module. References are counted per process; when the last one goes, through free() or the
 * end of a process, unload() removes the entry and detaches the module. byHandle_ and loadOrder_
 * list the same handles and must change together under mutex_. Modules and exports can also be
 * marked missing, which makes later lookups fail.
 */
#include "modules.h"

#include <algorithm>

#include "builtin_modules.h"
#include "kernel.h"
#include "device_paths.h"
#include "module_kinds.h"
#include "platform/kernel.h"
#include "platform_call.h"
#include "text/case_folding.h"
#include "text/utf.h"

namespace pelmora::emu::kernel {

namespace {
RegisterComponent<Modules> registration{boot_order::modules};

std::mutex loadersMutex;
// A local static is built at first use, so a loader can be registered from another file's static
// initializer whatever the order.
std::vector<DataFileLoader>& loaders() {
    static std::vector<DataFileLoader> all;
    return all;
}

bool hasSeparator(std::u16string_view name) {
    return name.find_first_of(u"\\/") != std::u16string_view::npos;
}

// A name without an extension gets ".dll"; a trailing dot asks for none.
std::u16string withDefaultExtension(std::u16string_view name) {
    // Just the last part of the path is searched for a dot: "\My.Dir\tool" becomes
    // "\My.Dir\tool.dll", while "tool." becomes "tool".
    const std::size_t lastPart = name.find_last_of(u"\\/");
    const std::u16string_view fileName =
        lastPart == std::u16string_view::npos ? name : name.substr(lastPart + 1);
    if (!fileName.empty() && fileName.back() == u'.') return std::u16string(name.substr(0, name.size() - 1));
    if (fileName.find(u'.') == std::u16string_view::npos) return std::u16string(name) + u".dll";
    return std::u16string(name);
}

HMODULE toHandle(std::uintptr_t value) { return reinterpret_cast<HMODULE>(value); }
}  // namespace

void DataFileLoaders::add(DataFileLoader loader) {
    std::lock_guard lock(loadersMutex);
    loaders().push_back(std::move(loader));
}

// Returns a copy, so the loaders run without loadersMutex held.
std::vector<DataFileLoader> DataFileLoaders::all() {
    std::lock_guard lock(loadersMutex);
    return loaders();
}

Modules::Modules(Handheld& handheld) : handheld_(handheld) {
    if (const auto missing = BuiltinModules::instance().missingRequired(); !missing.empty())
        throw std::logic_error("built-in module " + toUtf8(missing.front()) +
                               " has no exports: the platform library is not loaded");
    // A process that ends gives back whatever references it still holds.
    handheld.get<Kernel>().processes().onEnd([this](Process& process) { releaseProcess(process.id()); });
}

// The references of all processes together: two from one and one from another make 3. At 0 the
// module is unloaded.
unsigned Modules::Loaded::total() const {
    unsigned sum = 0;
    for (const auto& [process, count] : references) sum += count;
    return sum;
}

DWORD Modules::callingProcess() const { return handheld_.get<Kernel>().processes().current()->id(); }

// Drops every reference the process still holds, going from the last loaded module to the first. A
// module that another process also holds stays loaded.
void Modules::releaseProcess(DWORD processId) {
    std::lock_guard lock(mutex_);
    for (auto it = loadOrder_.rbegin(); it != loadOrder_.rend();) {
        // Advanced before anything is erased. After an unload the iterator is invalid, hence the
        // restart; modules already handled are then passed over, as they no longer list this
        // process.
        const std::uintptr_t value = *it++;
        auto found = byHandle_.find(value);
        if (found == byHandle_.end()) continue;
        auto held = found->second.references.find(processId);
        if (held == found->second.references.end()) continue;
        // Counts what the process did not free: three loads and one free leave 2.
        leftAtEnd_ += held->second;
        found->second.references.erase(held);
        if (found->second.total() == 0) {
            unload(toHandle(value));
            it = loadOrder_.rbegin();  // the unload may have changed the order
        }
    }
}

// Unloads what is still there; after an earlier powerOff() the load order is empty and nothing
// happens.
Modules::~Modules() { powerOff(); }

unsigned Modules::referencesLeftAtEnd() const {
    std::lock_guard lock(mutex_);
    return leftAtEnd_;
}

// Adds a reference for the calling process to the module with this key, or returns null when none
// is loaded. The caller holds mutex_.
HMODULE Modules::reuse(const std::string& key) {
    for (auto& [handle, loaded] : byHandle_)
        if (loaded.key == key) {
            // A process new to the module starts from 0 here and so gets a count of 1.
            ++loaded.references[callingProcess()];
            return toHandle(handle);
        }
    return nullptr;
}

// Enters a new module with one reference for the calling process and attaches it. The caller holds
// mutex_.
HMODULE Modules::add(std::string key, std::shared_ptr<Module> module) {
    // Each load takes a new value, so the handle of an unloaded module does not come to name a
    // later one.
    lastHandle_ += 0x10000;
    const std::uintptr_t value = lastHandle_;
    // Entered before the attach, so the handle is already known while the entry routine runs. Each
    // failing path below has to take it out of both containers again.
    byHandle_[value] = Loaded{module, std::move(key), {{callingProcess(), 1u}}};
    loadOrder_.push_back(value);
    const HMODULE handle = toHandle(value);
    bool attached = false;
    try {
        attached = module->attach(handle);
    } catch (...) {
        byHandle_.erase(value);
        std::erase(loadOrder_, value);
        throw;
    }
    if (!attached) {
        // As the platform does: the entry routine hears of the detach before the unload.
        try {
            module->detach(handle);
        } catch (...) {
            byHandle_.erase(value);
            std::erase(loadOrder_, value);
            throw;
        }
        byHandle_.erase(value);
        std::erase(loadOrder_, value);
        throw PlatformError(ERROR_DLL_INIT_FAILED);
    }
    return handle;
}

HMODULE Modules::load(std::u16string_view requested, bool asDataFile) {
    if (requested.empty()) throw PlatformError(ERROR_MOD_NOT_FOUND);
    const std::u16string name = withDefaultExtension(requested);
    // A bare name is looked for in \Windows and nowhere else.
    const std::u16string devicePath = hasSeparator(name) ? name : u"\\Windows\\" + name;

    HostPath file;
    try {
        file = resolveDevicePath(handheld_.root(), devicePath);
    } catch (const PlatformError&) {
        throw PlatformError(ERROR_MOD_NOT_FOUND);
    }
    std::lock_guard lock(mutex_);
    // Comes before any reuse, so a module marked missing fails to load again even while it is
    // loaded.
    if (moduleMissing(file.fileName)) throw PlatformError(ERROR_MOD_NOT_FOUND);

    // Built-in modules live in \Windows of the device's ROM.
    const bool inWindows = file.path.parent_path() == handheld_.root().windowsFolder();
    if (inWindows) {
        // A built-in module wins over a file of the same name, needs no file, and is loaded the
        // same way whether or not data was asked for.
        if (auto builtin = BuiltinModules::instance().registeredName(file.fileName)) {
            const std::string key = "builtin:" + toUtf8(foldedAscii(*builtin));
            if (HMODULE handle = reuse(key)) return handle;
            return add(key, std::make_shared<BuiltinModule>(*builtin));
        }
    }

    if (!file.exists || !std::filesystem::is_regular_file(file.path))
        throw PlatformError(ERROR_MOD_NOT_FOUND);
    const std::u16string fileName = fromUtf8(file.path.filename().string());
    const std::string codeKey = "code:" + file.path.string();
    // A data load also accepts a module already loaded as code. The reverse does not hold: a code
    // load after a data load looks for the "code:" key alone and adds a second module.
    if (HMODULE handle = reuse(codeKey)) return handle;
    if (!asDataFile) {
        if (!isElfFile(file.path)) throw PlatformError(ERROR_BAD_FORMAT);
        return add(codeKey, std::make_shared<SharedObjectModule>(fileName, file.path));
    }

    const std::string dataKey = "data:" + file.path.string();
    if (HMODULE handle = reuse(dataKey)) return handle;
    // The first loader that returns a module decides; the order is that of registration.
    for (const auto& loader : DataFileLoaders::all())
        if (auto module = loader(file.path, fileName)) return add(dataKey, std::move(module));
    if (isElfFile(file.path))
        return add(dataKey, std::make_shared<DataFileModule>(fileName, file.path));
    throw PlatformError(ERROR_BAD_FORMAT);
}

bool Modules::free(HMODULE handle) {
    std::lock_guard lock(mutex_);
    auto found = byHandle_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == byHandle_.end()) return false;
    auto held = found->second.references.find(callingProcess());
    // A process can give back just its own references.
    if (held == found->second.references.end()) return false;
    // Empty counts are removed, so an entry in `references` means that the process holds the
    // module.
    if (--held->second == 0) found->second.references.erase(held);
    if (found->second.total() == 0) unload(handle);
    return true;
}

void Modules::unload(HMODULE handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    auto found = byHandle_.find(value);
    if (found == byHandle_.end()) return;
    // Keeps the module alive through detach(), as erasing the entry may drop the last other
    // pointer to it.
    std::shared_ptr<Module> module = found->second.module;
    // Removed before the detach, so the handle no longer names a module when the entry routine
    // runs.
    byHandle_.erase(found);
    std::erase(loadOrder_, value);
    module->detach(handle);
}

FARPROC Modules::procedure(HMODULE handle, LPCWSTR name) {
    // The shared pointer keeps the module alive during the lookup, though mutex_ is no longer
    // held.
    std::shared_ptr<Module> module = find(handle);
    if (!module) throw PlatformError(ERROR_INVALID_HANDLE);
    FARPROC address = nullptr;
    // A pointer value below 65536 is an ordinal and not a string.
    if (IS_INTRESOURCE(name)) {
        const WORD ordinal = LOWORD(name);
        const std::string exportName = module->nameOfOrdinal(ordinal);
        // An export marked missing by name is thus missing by ordinal too, where the module knows
        // the name.
        if (exportName.empty() || !exportMissing(module->fileName(), exportName))
            address = module->procedureByOrdinal(ordinal);
    } else {
        std::string narrow;
        for (const WCHAR* c = name; *c; ++c) {
            // Export names are plain ASCII; anything else names nothing.
            if (*c > 0x7F) throw PlatformError(ERROR_PROC_NOT_FOUND);
            narrow += static_cast<char>(*c);
        }
        if (!exportMissing(module->fileName(), narrow)) address = module->procedure(narrow);
    }
    if (!address) throw PlatformError(ERROR_PROC_NOT_FOUND);
    return address;
}

std::shared_ptr<Module> Modules::find(HMODULE handle) const {
    std::lock_guard lock(mutex_);
    auto found = byHandle_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == byHandle_.end() ? nullptr : found->second.module;
}

unsigned Modules::referenceCount(HMODULE handle) const {
    std::lock_guard lock(mutex_);
    auto found = byHandle_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == byHandle_.end() ? 0 : found->second.total();
}

unsigned Modules::referenceCount(HMODULE handle, DWORD processId) const {
    std::lock_guard lock(mutex_);
    auto found = byHandle_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == byHandle_.end()) return 0;
    auto held = found->second.references.find(processId);
    return held == found->second.references.end() ? 0 : held->second;
}

std::size_t Modules::loadedCount() const {
    std::lock_guard lock(mutex_);
    return byHandle_.size();
}

// Affects later loads; a module already loaded keeps its handle and exports.
void Modules::setModuleMissing(std::u16string_view module) {
    std::lock_guard lock(mutex_);
    missingModules_.insert(foldedAscii(module));
}

void Modules::restoreModule(std::u16string_view module) {
    std::lock_guard lock(mutex_);
    missingModules_.erase(foldedAscii(module));
}

void Modules::setExportMissing(std::u16string_view module, std::string_view exportName) {
    std::lock_guard lock(mutex_);
    // The module name is folded but the export name is not, so the latter must match in case.
    missingExports_.insert({foldedAscii(module), std::string(exportName)});
}

void Modules::restoreExport(std::u16string_view module, std::string_view exportName) {
    std::lock_guard lock(mutex_);
    missingExports_.erase({foldedAscii(module), std::string(exportName)});
}

bool Modules::moduleMissing(std::u16string_view fileName) const {
    // Does not lock: load() calls this with mutex_ held. exportMissing() locks by itself, as
    // procedure() calls it without the lock.
    return missingModules_.count(foldedAscii(fileName)) > 0;
}

bool Modules::exportMissing(std::u16string_view fileName, std::string_view exportName) const {
    std::lock_guard lock(mutex_);
    return missingExports_.count({foldedAscii(fileName), std::string(exportName)}) > 0;
}

// Every module still loaded goes, the last loaded first; the threads that ran their code have
// ended already (Threads stops earlier in the shutdown order).
void Modules::powerOff() {
    // The loop ends because unload() takes each handle out of loadOrder_, which it does just for
    // handles that byHandle_ knows too.
    std::lock_guard lock(mutex_);
    while (!loadOrder_.empty()) unload(toHandle(loadOrder_.back()));
}

}  // namespace pelmora::emu::kernel
