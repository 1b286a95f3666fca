/*
 * Turns platform name arguments into names that are either a 16-bit number or a string, and gives
 * both kinds one order for comparing and sorting.
 */
#include "resource_name.h"
#include "text/case_folding.h"

namespace pelmora::emu::resources {

std::optional<ResourceName> ResourceName::fromArgument(LPCWSTR argument) {
    if (!argument) return std::nullopt;
    if (IS_INTRESOURCE(argument)) return ResourceName(LOWORD(argument));
    std::u16string text;
    for (const WCHAR* c = argument; *c; ++c) text.push_back(*c);
    if (!text.empty() && text[0] == u'#') {
        // At most five digits may follow the '#', enough for 65535 and too few to overflow the
        // sum. "#12" gives id 12; "#65536" passes here and is refused by the range check below.
        if (text.size() == 1 || text.size() > 6) return std::nullopt;
        unsigned long number = 0;
        for (size_t i = 1; i < text.size(); ++i) {
            if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
            number = number * 10 + (text[i] - u'0');
        }
        if (number > 0xFFFF) return std::nullopt;
        return ResourceName(static_cast<WORD>(number));
    }
    return ResourceName(std::move(text));
}

const std::u16string& ResourceName::text() const {
    static const std::u16string none;
    return isId() ? none : std::get<std::u16string>(value_);
}

int ResourceName::compare(const ResourceName& a, const ResourceName& b) {
    if (a.isId() != b.isId()) return a.isId() ? 1 : -1;
    if (a.isId()) return a.id() < b.id() ? -1 : a.id() > b.id() ? 1 : 0;
    return upperCasedAscii(a.text()).compare(upperCasedAscii(b.text()));
}

}  // namespace pelmora::emu::resources
