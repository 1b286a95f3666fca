#include "built_libraries.h"

#include <filesystem>
#include <string>

namespace pelmora::testing {

void installBuiltLibrary(TempHandheld& handheld, const char16_t* fileName) {
    std::string name;
    for (const char16_t* c = fileName; *c; ++c) name.push_back(char(*c));
    std::filesystem::path target = handheld.handheld().root().windowsFolder() / name;
    std::filesystem::copy_file(std::filesystem::path(PELMORA_SYSTEM_BUILD_DIR) / name, target,
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace pelmora::testing
