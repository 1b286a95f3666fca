// The kinds of module the kernel loads by itself.
#pragma once

#include "module.h"

namespace pelmora::emu::kernel {

// A table of BuiltinModules; its exports are looked up at each call, so exports registered
// after the load are found too.
class BuiltinModule : public Module {
public:
    explicit BuiltinModule(std::u16string registeredName) : Module(std::move(registeredName), {}) {}
    FARPROC procedure(std::string_view name) const override;
    FARPROC procedureByOrdinal(WORD ordinal) const override;
    std::string nameOfOrdinal(WORD ordinal) const override;
};

// An ELF shared object, opened with dlopen; its library entry routine DllMain (when it has
// one) is told of the attach and the detach.
class SharedObjectModule : public Module {
public:
    // Throws PlatformError when the object cannot be opened.
    SharedObjectModule(std::u16string fileName, std::filesystem::path file);
    ~SharedObjectModule() override;
    FARPROC procedure(std::string_view name) const override;
    FARPROC procedureByOrdinal(WORD) const override { return nullptr; }  // ELF has no ordinals
    bool attach(HMODULE handle) override;
    void detach(HMODULE handle) override;

private:
    void* ownSymbol(std::string_view name) const;
    void* object_;
};

// A file loaded as data that no registered data-file loader took: it has no code and no
// resources the kernel knows of.
class DataFileModule : public Module {
public:
    using Module::Module;
    FARPROC procedure(std::string_view) const override { return nullptr; }
    FARPROC procedureByOrdinal(WORD) const override { return nullptr; }
    bool isDataFile() const override { return true; }
};

// True when the file begins as an ELF object does.
bool isElfFile(const std::filesystem::path& file);

}  // namespace pelmora::emu::kernel
