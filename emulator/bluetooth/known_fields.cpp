/*
 * Refuses misspelt fields of a world object and suggests the intended one. Each key is looked up
 * exactly among the known names; the first one missing is measured against all of them by edit
 * distance, and the closest goes into the WorldError. The distance is worked out only on this
 * failure path, so its cost does not matter for a good world.
 */
#include "known_fields.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "text/shown_text.h"
#include "world.h"

namespace pelmora::emu::bluetooth {

namespace {

// The cast matters: std::tolower is undefined for a negative char, which a UTF-8 byte can be.
char folded(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbours, each one edit.
std::size_t editDistance(std::string_view a, std::string_view b) {
    const std::size_t rows = a.size() + 1, columns = b.size() + 1;
    // Cell (i, j) holds the distance between the first i letters of a and the first j of b, stored
    // row by row.
    std::vector<std::size_t> d(rows * columns);
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * columns + j]; };
    // Against an empty prefix, the distance is the number of letters to drop or add.
    for (std::size_t i = 0; i < rows; ++i) at(i, 0) = i;
    for (std::size_t j = 0; j < columns; ++j) at(0, j) = j;
    for (std::size_t i = 1; i < rows; ++i)
        for (std::size_t j = 1; j < columns; ++j) {
            const std::size_t change = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
            // A swap costs one edit on top of the cell two back on both sides. "inRnage" against
            // "inRange" gets 1 at (5, 5), from (3, 3) plus 1; substitutions alone would give 2.
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
                folded(a[i - 2]) == folded(b[j - 1]))
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    return at(rows - 1, columns - 1);
}

}  // namespace

std::string_view nearestField(std::string_view name, FieldNames known) {
    // A name far longer than every field is near none of them; its length alone decides.
    const std::string_view compared = name.substr(0, 64);
    std::string_view nearest;
    std::size_t best = std::string_view::npos;
    // The strict comparison keeps the earlier of two equally near fields. With no known fields the
    // result is an empty view.
    for (const std::string_view field : known)
        if (const std::size_t distance = editDistance(compared, field); distance < best) {
            best = distance;
            nearest = field;
        }
    return nearest;
}

// The lookup respects case though the suggestion does not: "InRange" is refused, with "inRange"
// named as nearest at distance 0.
void refuseUnknownFields(const nlohmann::json& object, FieldNames known, const std::string& where) {
    for (const auto& [name, value] : object.items())
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw WorldError((where.empty() ? std::string() : where + ": ") + "unknown field \"" +
                             excerpt(name) + "\"; the nearest known field is " +
                             std::string(nearestField(name, known)));
}

}  // namespace pelmora::emu::bluetooth
