// PE resource libraries: the file's resource tree, then every string block, menu, dialog and
// icon group in it through its own parser. Malformed input is refused with MalformedResource;
// nothing is ever read out of bounds.
#include <cstdint>
#include <vector>

#include "emulator/resources/byte_reader.h"
#include "emulator/resources/dialog_template.h"
#include "emulator/resources/icon.h"
#include "emulator/resources/menu_template.h"
#include "emulator/resources/pe_resources.h"
#include "emulator/resources/string_table.h"

using namespace pelmora::emu::resources;

namespace {

constexpr WORD menuType = 4, dialogType = 5, stringType = 6, iconType = 3, iconGroupType = 14;

// Each call has its own try, so one refused entry does not stop the others from being parsed. An
// exception of another type passes through and ends the run as a failure.
template <class Parse>
void refusedOrRead(Parse&& parse) {
    try {
        parse();
    } catch (const MalformedResource&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Lives until the function returns, because the loop below holds references to its entries.
    std::shared_ptr<const ResourceSet> set;
    try {
        set = readPeResources(std::vector<std::uint8_t>(data, data + size));
    } catch (const MalformedResource&) {
        return 0;
    }
    if (!set) return 0;
    for (const ResourceEntry& entry : set->entries()) {
        // The parsers are chosen by numeric type, so entries whose type is a name are passed over.
        if (!entry.type.isId()) continue;
        switch (entry.type.id()) {
            case stringType:
                // Every position is looked up separately, so a refusal at one still leaves the
                // later ones tried.
                for (unsigned position = 0; position < stringsPerBlock; ++position)
                    refusedOrRead([&] { findInStringBlock(entry.data, position); });
                break;
            case menuType:
                refusedOrRead([&] { parseMenuTemplate(entry.data); });
                break;
            case dialogType:
                refusedOrRead([&] { parseDialogTemplate(entry.data); });
                break;
            case iconGroupType:
                refusedOrRead([&] {
                    loadIcon(entry.data, [&](WORD id) -> std::optional<ByteSpan> {
                        // The ids come from the group's own bytes and may name an icon the file
                        // does not have; the callback then answers nullopt and leaves the outcome
                        // to loadIcon.
                        const auto found = set->find(ResourceName(iconType), ResourceName(id));
                        if (!found.entry) return std::nullopt;
                        return found.entry->data;
                    });
                });
                break;
            default:
                break;
        }
    }
    return 0;
}
