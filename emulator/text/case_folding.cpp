/*
 * Folds UTF-16 text one code unit at a time, so a folded string is as long as its source. Two
 * separate rules live here: the ASCII functions touch only the 26 basic letters, while
 * foldNameUnit walks through ranges of Unicode blocks and returns at the first one that matches.
 * The string versions copy their input and apply the unit rule in place. Nothing depends on the
 * locale or on shared state.
 */
#include "case_folding.h"

namespace pelmora::emu {

namespace {

bool within(char16_t unit, char16_t first, char16_t last) { return unit >= first && unit <= last; }

// Blocks where upper and lower case letters alternate; `upperIsEven` says which comes first.
char16_t foldAlternating(char16_t unit, bool upperIsEven) {
    // The lower case letter directly follows its upper case one, so folding subtracts one. With
    // upperIsEven, 0x101 is odd and becomes 0x100; without it, 0x13A is even and becomes 0x139.
    const bool even = unit % 2 == 0;
    return even == upperIsEven ? unit : static_cast<char16_t>(unit - 1);
}

}  // namespace

char16_t foldNameUnit(char16_t unit) {
    if (unit < 0x80) return within(unit, u'a', u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
    if (unit <= 0xFF) {
        // 0xF7 is the division sign, which sits among the letters; subtracting 0x20 would turn it
        // into the multiplication sign 0xD7.
        if (within(unit, 0xE0, 0xFE) && unit != 0xF7) return static_cast<char16_t>(unit - 0x20);
        // The upper case of this letter lies outside Latin-1, so no offset reaches it.
        if (unit == 0xFF) return 0x178;
        return unit;
    }
    // Latin Extended-A; dotted and dotless i and the long s stay apart, as they have no
    // one-to-one partner.
    if (within(unit, 0x100, 0x12F) || within(unit, 0x132, 0x137) || within(unit, 0x14A, 0x177))
        return foldAlternating(unit, true);
    if (within(unit, 0x139, 0x148) || within(unit, 0x179, 0x17E)) return foldAlternating(unit, false);
    // Greek.
    if (unit == 0x3AC) return 0x386;
    if (within(unit, 0x3AD, 0x3AF)) return static_cast<char16_t>(unit - 0x25);
    // Must come before the range below, which would give 0x3A2 instead. The ordinary sigma 0x3C3
    // also becomes 0x3A3, so both forms compare equal.
    if (unit == 0x3C2) return 0x3A3;  // final sigma
    if (within(unit, 0x3B1, 0x3CB)) return static_cast<char16_t>(unit - 0x20);
    if (unit == 0x3CC) return 0x38C;
    if (within(unit, 0x3CD, 0x3CE)) return static_cast<char16_t>(unit - 0x3F);
    // Cyrillic.
    if (within(unit, 0x430, 0x44F)) return static_cast<char16_t>(unit - 0x20);
    if (within(unit, 0x450, 0x45F)) return static_cast<char16_t>(unit - 0x50);
    if (within(unit, 0x460, 0x481) || within(unit, 0x48A, 0x4BF) || within(unit, 0x4D0, 0x52F))
        return foldAlternating(unit, true);
    if (within(unit, 0x4C1, 0x4CE)) return foldAlternating(unit, false);
    // This pair is not adjacent: its upper case stands before the alternating run that starts at
    // 0x4C1.
    if (unit == 0x4CF) return 0x4C0;
    // Armenian.
    if (within(unit, 0x561, 0x586)) return static_cast<char16_t>(unit - 0x30);
    // Latin Extended Additional.
    if (within(unit, 0x1E00, 0x1E95) || within(unit, 0x1EA0, 0x1EFF)) return foldAlternating(unit, true);
    // Fullwidth Latin.
    if (within(unit, 0xFF41, 0xFF5A)) return static_cast<char16_t>(unit - 0x20);
    // Surrogates also end here, so characters outside the basic plane compare exactly.
    return unit;
}

char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

std::u16string foldedAscii(std::u16string_view text) {
    std::u16string folded(text);
    for (auto& c : folded) c = foldAscii(c);
    return folded;
}

// Folding never changes the length, so differing sizes settle the answer and one index can serve
// both strings.
bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

std::u16string upperCasedAscii(std::u16string_view text) {
    std::u16string upper(text);
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return upper;
}

std::u16string foldName(std::u16string_view name) {
    std::u16string folded(name);
    for (auto& unit : folded) unit = foldNameUnit(unit);
    return folded;
}

}  // namespace pelmora::emu
