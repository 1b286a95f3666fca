// The gallery's page: DIR/index.html with every picture, language by language, each picture at
// every screen size side by side, each text that does not fit its control outlined on it and
// listed at the top; DIR/overflows.json holds the same list for tools, each entry of kind
// "text" or "list cell" (a list view's row cell, ended with "..." as the device ends it).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmora::cli {

struct GalleryLanguage {
    unsigned id = 0;   // 0x0407
    std::string tag;   // de-DE
};

struct GalleryContents {
    std::vector<GalleryLanguage> languages;
    std::vector<std::string> sizes;  // "240x320", in the order shown
    // By language tag and size: {"pictures": [{name, caption, file, overflows: [...]}], "error"}
    // as each road wrote it; files are relative to DIR/TAG/SIZE.
    std::map<std::string, std::map<std::string, nlohmann::json>> walks;
};

struct GallerySummary {
    std::size_t pictures = 0;
    std::size_t overflows = 0;  // texts that do not fit
    std::size_t listCells = 0;  // cells of list rows ended with "..."
    std::vector<std::string> problems;  // roads that did not hold, one line each
};

GallerySummary writeGallery(const std::filesystem::path& folder, const GalleryContents& contents);

// Text as HTML shows it literally.
std::string escapeHtml(const std::string& text);

}  // namespace pelmora::cli
