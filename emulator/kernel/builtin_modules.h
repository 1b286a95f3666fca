// The platform's built-in modules (coredll.dll, btdrt.dll, bthutil.dll, btd.dll, ole32.dll, ...):
// tables of exports by name and by ordinal that the subsystems implementing them fill in.
//
//     static RegisterBuiltinModule registration{u"btdrt.dll", {
//         {"BthGetHardwareStatus", 0, exportOf(&BthGetHardwareStatus)},
//     }};
#pragma once

#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base.h"

namespace pelmora::emu::kernel {

struct BuiltinExport {
    std::string name;  // empty for an export by ordinal only
    WORD ordinal = 0;  // 0 for an export by name only
    FARPROC address = nullptr;
};

template <class Function>
FARPROC exportOf(Function* function) {
    // Through void(*)(): the one function type every other converts to without complaint.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The modules the platform library fills in. A program that has the engine without the platform
// library would find them empty; the modules component refuses to start then.
inline constexpr const char16_t* requiredBuiltinModules[] = {u"coredll.dll", u"btdrt.dll",
                                                             u"bthutil.dll", u"ws2.dll",
                                                             u"ole32.dll"};

// Process-wide; module names compare without regard to case.
class BuiltinModules {
public:
    static BuiltinModules& instance();

    // Makes the module known (with no exports yet) and adds `exports` to it; a later export of
    // the same name or ordinal replaces the earlier one.
    void add(std::u16string_view module, std::initializer_list<BuiltinExport> exports = {});
    void add(std::u16string_view module, const BuiltinExport& entry);
    bool has(std::u16string_view module) const;
    // The name the module is registered under, for a name of any case.
    std::optional<std::u16string> registeredName(std::u16string_view module) const;
    std::optional<BuiltinExport> find(std::u16string_view module, std::string_view name) const;
    std::optional<BuiltinExport> find(std::u16string_view module, WORD ordinal) const;
    // The required modules without a single export.
    std::vector<std::u16string> missingRequired() const;

private:
    struct Table {
        std::u16string name;
        std::vector<BuiltinExport> exports;
    };
    const Table* table(std::u16string_view module) const;
    Table& tableFor(std::u16string_view module);

    mutable std::mutex mutex_;
    std::map<std::u16string, Table> byFoldedName_;
};

struct RegisterBuiltinModule {
    RegisterBuiltinModule(std::u16string_view module, std::initializer_list<BuiltinExport> exports) {
        BuiltinModules::instance().add(module, exports);
    }
};

}  // namespace pelmora::emu::kernel
