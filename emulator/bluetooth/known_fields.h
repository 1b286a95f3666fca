// The fields world.json knows, object by object. A field no object of its kind has is refused:
// a typo such as "inRnage" would otherwise leave the device in range without a word.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace pelmora::emu::bluetooth {

using FieldNames = std::span<const std::string_view>;

// The known field closest to `name` in edits (letters added, dropped, changed or swapped),
// ignoring case; the first of the closest.
std::string_view nearestField(std::string_view name, FieldNames known);

// Throws WorldError for the first field of `object` that is not in `known`, naming where it is,
// the field (cut short) and the nearest known field. `where` names the object ("devices[2]");
// empty for the top of the world.
void refuseUnknownFields(const nlohmann::json& object, FieldNames known, const std::string& where);

}  // namespace pelmora::emu::bluetooth
