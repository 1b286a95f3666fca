/*
 * Looks a name up in the table of embedded files and derives the content type from its ending. The
 * match is exact and no path is opened, so only names in the table are ever answered.
 */
#include "page_assets.h"

#include <map>

namespace pelmora::emu::browser {

// Made at build time from the files of page/.
const std::map<std::string, std::string_view>& embeddedFiles();

namespace {
std::string contentTypeOf(const std::string& name) {
    const auto dot = name.rfind('.');
    // Only what follows the last dot counts, in lower case: "app.min.js" gives "js", while
    // "APP.JS" is served as plain bytes.
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (extension == "html") return "text/html; charset=utf-8";
    if (extension == "css") return "text/css; charset=utf-8";
    if (extension == "js") return "text/javascript; charset=utf-8";
    if (extension == "svg") return "image/svg+xml";
    return "application/octet-stream";
}
}  // namespace

std::optional<PageAsset> pageAsset(const std::string& name) {
    const auto& files = embeddedFiles();
    const auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return PageAsset{found->second, contentTypeOf(name)};
}

}  // namespace pelmora::emu::browser
