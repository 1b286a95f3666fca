/*
 * Copies a library from the build's output folder into a handheld's Windows folder, and groups the
 * languages of a loaded module's resources by type. A test copies first, then loads the library,
 * then passes its handle on to be listed.
 */
#include "built_libraries.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "emulator/resources/resource_modules.h"

namespace pelmora::testing {

void installBuiltLibrary(TempHandheld& handheld, const char16_t* fileName) {
    std::string name;
    // Each character is narrowed to a char, so the name must be plain ASCII.
    for (const char16_t* c = fileName; *c; ++c) name.push_back(char(*c));
    std::filesystem::path target = handheld.handheld().root().windowsFolder() / name;
    std::filesystem::copy_file(std::filesystem::path(PELMORA_SYSTEM_BUILD_DIR) / name, target,
                               std::filesystem::copy_options::overwrite_existing);
}

std::map<WORD, std::set<WORD>> resourceLanguages(HMODULE module) {
    auto resources = emu::Handheld::current().get<emu::resources::ResourceModules>().resourcesOf(module);
    if (!resources) throw std::runtime_error("the module has no resources");
    std::map<WORD, std::set<WORD>> languages;
    for (const auto& entry : resources->entries()) languages[entry.type.id()].insert(entry.language);
    return languages;
}

}  // namespace pelmora::testing
