/*
 * Turns the fault list of a world into kernel::Fault values and back into JSON. Reading takes the
 * entries in array order, and the first one that breaks a rule ends it with a WorldError whose
 * text holds the entry's path, such as faults[2].error. Writing spells the count out, so a fault
 * read without one comes back with 1.
 */
#include "world_faults.h"

#include <string>
#include <string_view>

#include "known_fields.h"
#include "text/shown_text.h"
#include "world.h"

namespace pelmora::emu::bluetooth {

using nlohmann::json;

namespace {

kernel::Fault faultFromJson(const json& object, const std::string& where) {
    if (!object.is_object()) throw WorldError(where + " must be an object");
    static constexpr std::string_view fields[] = {"function", "error", "count"};
    refuseUnknownFields(object, fields, where);
    kernel::Fault fault;
    const auto function = object.find("function");
    if (function == object.end() || !function->is_string())
        throw WorldError(where + ".function must be the name of a platform function");
    fault.function = function->get<std::string>();
    if (!kernel::FaultPlan::isPlatformFunction(fault.function))
        throw WorldError(where + ".function: no platform function is named " + excerpt(fault.function));
    const auto error = object.find("error");
    // The number is compared as 64 bits before it is narrowed, so 4294967296 is refused instead of
    // wrapping to 0 in the DWORD. Negative and fractional numbers are not unsigned to the JSON
    // library and fail here too.
    if (error == object.end() || !error->is_number_unsigned() ||
        error->get<std::uint64_t>() > 0xFFFFFFFFu)
        throw WorldError(where + ".error must be an error code from 0 to 4294967295");
    fault.error = DWORD(error->get<std::uint64_t>());
    fault.count = 1u;
    if (const auto count = object.find("count"); count != object.end()) {
        // An empty count stands for "always", which keeps it apart from any number; 0 is refused
        // below, and so is any other word.
        if (count->is_string() && count->get<std::string>() == "always")
            fault.count.reset();
        else if (count->is_number_unsigned() && count->get<std::uint64_t>() >= 1 &&
                 count->get<std::uint64_t>() <= 0xFFFFFFFFu)
            fault.count = unsigned(count->get<std::uint64_t>());
        else
            throw WorldError(where + ".count must be a number of calls above 0 or \"always\"");
    }
    return fault;
}

}  // namespace

std::vector<kernel::Fault> faultsFromJson(const json& faults) {
    if (!faults.is_array()) throw WorldError("faults must be an array");
    std::vector<kernel::Fault> list;
    for (std::size_t i = 0; i < faults.size(); ++i)
        list.push_back(faultFromJson(faults[i], "faults[" + std::to_string(i) + "]"));
    return list;
}

json faultsToJson(const std::vector<kernel::Fault>& faults) {
    json list = json::array();
    for (const auto& fault : faults) {
        json object = {{"function", fault.function}, {"error", fault.error}};
        if (fault.count)
            object["count"] = *fault.count;
        else
            object["count"] = "always";
        list.push_back(std::move(object));
    }
    return list;
}

}  // namespace pelmora::emu::bluetooth
