/*
 * Turns the results of the walks into index.html and overflows.json, and returns the counts and
 * problems found on the way. The language sections are written first, into a buffer of their own,
 * because the head of the page shows totals that are known only after all pictures have been gone
 * through. Overflows are kept in two lists, texts and list cells: the texts are grouped into a
 * table, the cells are shown as a plain run of words, and the JSON file gets both.
 */
#include "gallery_page.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>

namespace pelmora::cli {

namespace {

using nlohmann::json;

// The overflow boxes are positioned absolutely inside .shot, whose relative position makes the
// picture's top left corner their origin. Pictures are shown unscaled, so the rectangles can be
// used in pixels as they are, and an outline takes no room that would shift a box.
constexpr const char* style = R"(body { font: 14px/1.4 "DejaVu Sans", sans-serif; margin: 16px; color: #1d2430; }
h2 { margin-top: 28px; border-bottom: 1px solid #c9d0da; }
nav a { margin-right: 10px; }
table.overflows { border-collapse: collapse; font-size: 13px; }
table.overflows td, table.overflows th { border: 1px solid #c9d0da; padding: 2px 6px; text-align: left; }
.row { display: flex; flex-wrap: wrap; gap: 14px; align-items: flex-start; }
figure { margin: 0; }
figcaption { font-size: 12px; color: #556; }
.shot { position: relative; border: 1px solid #000; }
.shot img { display: block; }
.overflow { position: absolute; outline: 2px solid #e00; outline-offset: 0; background: rgba(255, 0, 0, .12); }
.overflow.cell { outline: 1px dashed #e80; background: none; }
.error { color: #b00; font-weight: bold; }
)";

// A cell of a list view's rows: what the handheld holds (names, addresses), which the list view
// ends with "..." where its column is too narrow, as the device does; no text of a translation.
bool isListCell(const std::string& control) { return control.find(" row ") != std::string::npos; }

// Splits a size at its "x": "240x320" gives "240" for the width and "320" for the height, both as
// text ready for the style attribute.
std::string sizeOf(const std::string& size, bool width) {
    const auto x = size.find('x');
    return width ? size.substr(0, x) : size.substr(x + 1);
}

}  // namespace

// Covers element text and attributes in double quotes. The single quote is left as it is, so an
// attribute that holds escaped text has to be written with double quotes, as those below are.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

GallerySummary writeGallery(const std::filesystem::path& folder, const GalleryContents& contents) {
    GallerySummary summary;
    json listed = json::array(), cells = json::array();
    std::ostringstream sections;
    for (const auto& language : contents.languages) {
        // at() throws when a language has no entry, and likewise for a size below, so the caller
        // has to fill in every pair, also for walks that failed.
        const auto& bySize = contents.walks.at(language.tag);
        char id[16];
        std::snprintf(id, sizeof id, "0x%04X", language.id);
        sections << "<section id=\"" << escapeHtml(language.tag) << "\">\n<h2>" << escapeHtml(language.tag) << " ("
                 << id << ")</h2>\n";
        // The pictures in the road's order, from the first size that has them.
        std::vector<std::pair<std::string, std::string>> names;
        // Gathers names over all sizes, so a walk that stopped early hides nothing: with a, b at
        // one size and a, b, c at the next, the section shows a, b, c. The caption is the one from
        // the first size that has the picture.
        for (const auto& size : contents.sizes) {
            const auto& walk = bySize.at(size);
            if (!walk.value("error", "").empty())
                summary.problems.push_back(language.tag + " " + size + ": " + walk.value("error", ""));
            for (const auto& picture : walk.value("pictures", json::array())) {
                const std::string name = picture.value("name", "");
                if (std::none_of(names.begin(), names.end(), [&](const auto& known) { return known.first == name; }))
                    names.push_back({name, picture.value("caption", "")});
            }
        }
        for (const auto& [name, caption] : names) {
            // This id, the tag, a hyphen and the picture's name, is the target of the links in the
            // table of overflows, which builds the same text; the two must change together.
            sections << "<h3 id=\"" << escapeHtml(language.tag + "-" + name) << "\">" << escapeHtml(caption) << "</h3>\n"
                     << "<div class=\"row\">\n";
            for (const auto& size : contents.sizes) {
                const auto& walk = bySize.at(size);
                const json* found = nullptr;
                static const json none = json::array();
                // Bound by reference, so that found can point at the walk's own entry without
                // copying it.
                const json& pictures = walk.contains("pictures") ? walk.at("pictures") : none;
                for (const auto& picture : pictures)
                    if (picture.value("name", "") == name) found = &picture;
                // The frame gets its width and height even when the walk has no such picture, so
                // an empty box of the right size stands in the row and the caption says it was not
                // reached.
                sections << "<figure><div class=\"shot\" style=\"width:" << sizeOf(size, true)
                         << "px;height:" << sizeOf(size, false) << "px\">";
                if (found) {
                    ++summary.pictures;
                    sections << "<img loading=\"lazy\" src=\"" << escapeHtml(language.tag + "/" + size + "/" +
                                                                             found->value("file", ""))
                             << "\" alt=\"" << escapeHtml(caption + ", " + size) << "\">";
                    for (const auto& overflow : found->value("overflows", json::array())) {
                        const bool cell = isListCell(overflow.value("control", ""));
                        // The conditional picks one of the two counters itself, not its value, so
                        // the increment lands in the summary. The choice of list further down
                        // works the same way.
                        ++(cell ? summary.listCells : summary.overflows);
                        const json rect = overflow.value("rect", json::object());
                        const std::string what = overflow.value("control", "") + ": " + overflow.value("text", "");
                        sections << "<div class=\"" << (cell ? "overflow cell" : "overflow") << "\" title=\""
                                 << escapeHtml(what) << "\" style=\"left:"
                                 << rect.value("x", 0) << "px;top:" << rect.value("y", 0) << "px;width:"
                                 << rect.value("width", 0) << "px;height:" << rect.value("height", 0) << "px\"></div>";
                        (cell ? cells : listed).push_back({{"language", language.tag}, {"size", size}, {"picture", name},
                                          {"kind", cell ? "list cell" : "text"},
                                          {"window", overflow.value("window", "")},
                                          {"control", overflow.value("control", "")},
                                          {"text", overflow.value("text", "")}});
                    }
                }
                sections << "</div><figcaption>" << size << (found ? "" : " (not reached)") << "</figcaption></figure>\n";
            }
            sections << "</div>\n";
        }
        sections << "</section>\n";
    }

    // Begun only now, when summary holds its final counts.
    std::ostringstream page;
    page << "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<title>Pelmora: every screen of the applet</title>\n<style>\n" << style << "</style>\n</head>\n<body>\n"
         << "<h1>Every screen of the applet</h1>\n<p>" << summary.pictures << " pictures: " << contents.languages.size()
         << " languages at " << contents.sizes.size()
         << " screen sizes, as the handheld draws them. Each text that does not fit its control is outlined in red "
            "(its words in the outline's tooltip) and listed here.</p>\n<nav>";
    for (const auto& language : contents.languages)
        page << "<a href=\"#" << escapeHtml(language.tag) << "\">" << escapeHtml(language.tag) << "</a>";
    // Counts every occurrence, so it can be higher than the number of rows below: a text that
    // overflows at two sizes counts as 2 but fills one row.
    page << "</nav>\n<h2>Texts that do not fit (" << summary.overflows << ")</h2>\n";
    if (!summary.problems.empty()) {
        page << "<ul>";
        for (const auto& problem : summary.problems) page << "<li class=\"error\">" << escapeHtml(problem) << "</li>";
        page << "</ul>\n";
    }
    // One line for each text of a language that does not fit, with the sizes and screens where.
    struct Where {
        // Sets drop repeats, as the same text often overflows on several screens, and list their
        // entries in text order, not in the order of the walks.
        std::set<std::string> sizes, pictures;
        std::string anchor;
    };
    // The map finds the group of a language, control and text; order remembers when each group
    // first appeared, which the sorted map would lose.
    std::map<std::tuple<std::string, std::string, std::string>, Where> grouped;
    std::vector<std::tuple<std::string, std::string, std::string>> order;
    for (const auto& entry : listed) {
        const auto key = std::tuple(entry.value("language", ""), entry.value("control", ""), entry.value("text", ""));
        // Only a new key is added, so the anchor stays that of the first picture with the text,
        // and later entries just add their size and screen. One text on 3 screens at 2 sizes
        // brings 6 entries and makes one row.
        auto [found, added] = grouped.try_emplace(key);
        if (added) {
            order.push_back(key);
            found->second.anchor = entry.value("language", "") + "-" + entry.value("picture", "");
        }
        found->second.sizes.insert(entry.value("size", ""));
        found->second.pictures.insert(entry.value("picture", ""));
    }
    if (listed.empty()) {
        page << "<p>None.</p>\n";
    } else {
        page << "<table class=\"overflows\"><tr><th>Language</th><th>Control</th><th>Text</th><th>Sizes</th>"
                "<th>Screens</th></tr>\n";
        for (const auto& key : order) {
            const auto& where = grouped.at(key);
            const auto joined = [](const std::set<std::string>& parts) {
                std::string out;
                for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
                return out;
            };
            page << "<tr><td>" << escapeHtml(std::get<0>(key)) << "</td><td>" << escapeHtml(std::get<1>(key))
                 << "</td><td>" << escapeHtml(std::get<2>(key)) << "</td><td>" << joined(where.sizes)
                 << "</td><td><a href=\"#" << escapeHtml(where.anchor) << "\">" << escapeHtml(joined(where.pictures))
                 << "</a></td></tr>\n";
        }
        page << "</table>\n";
    }
    page << "<h2>Cells of the lists ended with \"...\" (" << summary.listCells << ")</h2>\n"
         << "<p>The list view ends a cell with \"...\" where its column is too narrow, as the device does; these "
            "are the handheld's names and addresses, not texts to translate. They are outlined in dashes.</p>\n";
    {
        // Each text is shown once, while the number in the heading above counts every cell.
        std::set<std::string> texts;
        for (const auto& entry : cells) texts.insert(entry.value("text", ""));
        page << "<p>";
        for (const auto& text : texts) page << "<code>" << escapeHtml(text) << "</code> ";
        page << "</p>\n";
    }
    page << sections.str() << "</body>\n</html>\n";
    std::ofstream(folder / "index.html", std::ios::trunc) << page.str();
    // Appended only after the table has been made from listed, so the cells stay out of it and
    // come last in the JSON, where "kind" tells them from the texts.
    for (const auto& cell : cells) listed.push_back(cell);
    std::ofstream(folder / "overflows.json", std::ios::trunc) << listed.dump(1) << "\n";
    return summary;
}

}  // namespace pelmora::cli
