/*
 * Looks up exports in two ways: a built-in module asks the BuiltinModules table, and a shared
 * object asks the dynamic linker. For the latter, lookup and the DllMain calls go through
 * ownSymbol(), so both see just what the object itself defines.
 */
#include "module_kinds.h"

#include <dlfcn.h>
#include <link.h>

#include <fstream>
#include <iostream>
#include <string>

#include "builtin_modules.h"
#include "platform/kernel.h"
#include "platform_call.h"

namespace pelmora::emu::kernel {

FARPROC BuiltinModule::procedure(std::string_view name) const {
    auto entry = BuiltinModules::instance().find(fileName(), name);
    return entry ? entry->address : nullptr;
}

FARPROC BuiltinModule::procedureByOrdinal(WORD ordinal) const {
    auto entry = BuiltinModules::instance().find(fileName(), ordinal);
    return entry ? entry->address : nullptr;
}

std::string BuiltinModule::nameOfOrdinal(WORD ordinal) const {
    auto entry = BuiltinModules::instance().find(fileName(), ordinal);
    return entry ? entry->name : std::string();
}

SharedObjectModule::SharedObjectModule(std::u16string fileName, std::filesystem::path file)
    : Module(std::move(fileName), std::move(file)) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the object's symbols from serving objects loaded later.
    object_ = dlopen(this->file().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!object_) {
        const std::string why = dlerror();
        // Worth a line for whoever built the library: the device would only say the code.
        std::cerr << "pelmora: cannot load " << this->file().string() << ": " << why << "\n";
        // The loader gives no error number, so the code is chosen by its message text. A missing
        // dependency also says "cannot open shared object" and so gives ERROR_MOD_NOT_FOUND.
        if (why.find("undefined symbol") != std::string::npos)
            throw PlatformError(ERROR_PROC_NOT_FOUND);
        if (why.find("cannot open shared object") != std::string::npos)
            throw PlatformError(ERROR_MOD_NOT_FOUND);
        throw PlatformError(ERROR_BAD_FORMAT);
    }
}

SharedObjectModule::~SharedObjectModule() { dlclose(object_); }

// dlsym also searches the libraries an object depends on (the platform library among them);
// a module exports only what it defines itself.
FARPROC SharedObjectModule::procedure(std::string_view name) const {
    return reinterpret_cast<FARPROC>(ownSymbol(name));
}

void* SharedObjectModule::ownSymbol(std::string_view name) const {
    const std::string symbol(name);
    void* address = dlsym(object_, symbol.c_str());
    if (!address) return nullptr;
    struct link_map* own = nullptr;
    struct link_map* definedIn = nullptr;
    Dl_info info;
    // Compares the object's own link map with that of the object holding the address. A name found
    // in a dependency has another link map and counts as not exported.
    if (dlinfo(object_, RTLD_DI_LINKMAP, &own) != 0 ||
        !dladdr1(address, &info, reinterpret_cast<void**>(&definedIn), RTLD_DL_LINKMAP) ||
        definedIn != own)
        return nullptr;
    return address;
}

// An object without DllMain attaches successfully. With a plain dlsym, the DllMain of a dependency
// could be run by mistake.
bool SharedObjectModule::attach(HMODULE handle) {
    auto entry = reinterpret_cast<PDLLMAIN>(ownSymbol("DllMain"));
    return !entry || entry(handle, DLL_PROCESS_ATTACH, nullptr);
}

void SharedObjectModule::detach(HMODULE handle) {
    auto entry = reinterpret_cast<PDLLMAIN>(ownSymbol("DllMain"));
    if (entry) entry(handle, DLL_PROCESS_DETACH, nullptr);
}

// False as well for a file that cannot be opened or has fewer than four bytes.
bool isElfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
           magic[3] == 'F';
}

}  // namespace pelmora::emu::kernel
