// The page's own files (HTML, style sheet, script), built into the program from
// emulator/browser/page/, with the content type each is served as.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::emu::browser {

struct PageAsset {
    std::string_view body;
    std::string contentType;
};

// The file named `name` ("index.html"); nothing for a name the page does not have.
std::optional<PageAsset> pageAsset(const std::string& name);

}  // namespace pelmora::emu::browser
