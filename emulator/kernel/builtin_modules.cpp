/*
 * Keeps the process-wide tables of built-in exports, one for each module under its case-folded
 * name. Public methods take mutex_ and then go through table() or tableFor(), which rely on that
 * lock. Lookups return copies, so a result stays valid when a later add() changes the table.
 */
#include "builtin_modules.h"

#include <algorithm>

#include "text/case_folding.h"

namespace pelmora::emu::kernel {

namespace {
// One entry can push out two: with A at ordinal 1 and B at 2, adding A at 2 removes both. Empty
// names and ordinal 0 mean "none" and never match, or exports without a name would replace each
// other.
void replaceOrAppend(std::vector<BuiltinExport>& exports, const BuiltinExport& entry) {
    std::erase_if(exports, [&](const BuiltinExport& old) {
        return (!entry.name.empty() && old.name == entry.name) ||
               (entry.ordinal != 0 && old.ordinal == entry.ordinal);
    });
    exports.push_back(entry);
}
}  // namespace

// Created on first use, because registrations in several files call it during static
// initialization, whose order across files is not fixed.
BuiltinModules& BuiltinModules::instance() {
    static BuiltinModules modules;
    return modules;
}

BuiltinModules::Table& BuiltinModules::tableFor(std::u16string_view module) {
    auto& table = byFoldedName_[foldedAscii(module)];
    // The first spelling stays: after "CoreDll.dll", adding "coredll.dll" extends the same table
    // under the old name.
    if (table.name.empty()) table.name = module;
    return table;
}

const BuiltinModules::Table* BuiltinModules::table(std::u16string_view module) const {
    auto found = byFoldedName_.find(foldedAscii(module));
    return found == byFoldedName_.end() ? nullptr : &found->second;
}

std::vector<std::u16string> BuiltinModules::missingRequired() const {
    std::lock_guard lock(mutex_);
    std::vector<std::u16string> missing;
    for (const char16_t* module : requiredBuiltinModules) {
        // A module made known without exports counts as missing here, although has() says true.
        const Table* found = table(module);
        if (!found || found->exports.empty()) missing.push_back(module);
    }
    return missing;
}

void BuiltinModules::add(std::u16string_view module, std::initializer_list<BuiltinExport> exports) {
    std::lock_guard lock(mutex_);
    Table& table = tableFor(module);
    for (const auto& entry : exports) replaceOrAppend(table.exports, entry);
}

void BuiltinModules::add(std::u16string_view module, const BuiltinExport& entry) {
    std::lock_guard lock(mutex_);
    replaceOrAppend(tableFor(module).exports, entry);
}

bool BuiltinModules::has(std::u16string_view module) const {
    std::lock_guard lock(mutex_);
    return table(module) != nullptr;
}

std::optional<std::u16string> BuiltinModules::registeredName(std::u16string_view module) const {
    std::lock_guard lock(mutex_);
    const Table* found = table(module);
    if (!found) return std::nullopt;
    return found->name;
}

std::optional<BuiltinExport> BuiltinModules::find(std::u16string_view module,
                                                  std::string_view name) const {
    std::lock_guard lock(mutex_);
    const Table* found = table(module);
    // An empty name would otherwise match the first export that has only an ordinal.
    if (!found || name.empty()) return std::nullopt;
    // Export names compare exactly, as the platform's.
    for (const auto& entry : found->exports)
        if (entry.name == name) return entry;
    return std::nullopt;
}

std::optional<BuiltinExport> BuiltinModules::find(std::u16string_view module, WORD ordinal) const {
    std::lock_guard lock(mutex_);
    const Table* found = table(module);
    if (!found || ordinal == 0) return std::nullopt;
    for (const auto& entry : found->exports)
        if (entry.ordinal == ordinal) return entry;
    return std::nullopt;
}

}  // namespace pelmora::emu::kernel
