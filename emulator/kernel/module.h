// One loaded module: a built-in platform module, a shared object from \Windows, or a file
// loaded as data only. A module handle maps back to its Module through Modules::find.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base.h"

namespace pelmora::emu::kernel {

class Module {
public:
    Module(std::u16string fileName, std::filesystem::path file)
        : fileName_(std::move(fileName)), file_(std::move(file)) {}
    virtual ~Module() = default;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The module's file name as found ("btdrt.dll", "pelmoracpl.cpl").
    const std::u16string& fileName() const { return fileName_; }
    // Its file in the device root; empty for a built-in module.
    const std::filesystem::path& file() const { return file_; }

    // Null when the module does not export it.
    virtual FARPROC procedure(std::string_view name) const = 0;
    virtual FARPROC procedureByOrdinal(WORD ordinal) const = 0;
    // The export name that an ordinal stands for, where the module knows one.
    virtual std::string nameOfOrdinal(WORD) const { return {}; }
    // Loaded with LOAD_LIBRARY_AS_DATAFILE: resources only, no code.
    virtual bool isDataFile() const { return false; }

    // Called once the module has its handle; false fails the load. `detach` is called before
    // the module goes away, only after a successful attach.
    virtual bool attach(HMODULE) { return true; }
    virtual void detach(HMODULE) {}

private:
    std::u16string fileName_;
    std::filesystem::path file_;
};

}  // namespace pelmora::emu::kernel
