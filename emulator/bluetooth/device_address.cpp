/*
 * Converts device addresses between a number and text, most significant byte first, so the first
 * pair written is bits 40 to 47. Parsing reads strictly by position, and colon formatting gives
 * back the same text in lower case. Both formatters ignore bits above the low 48.
 */
#include "device_address.h"

#include <cstdio>

namespace pelmora::emu::bluetooth {

namespace {
// -1 marks a character that is no hex digit; it lies outside 0 to 15, so the caller can test the
// sign.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<BT_ADDR> parseColonAddress(std::string_view text) {
    // Six pairs and five colons make 17 characters; this also keeps every index below in range.
    if (text.size() != 17) return std::nullopt;
    BT_ADDR address = 0;
    for (std::size_t pair = 0; pair < 6; ++pair) {
        // Pair 2, for example, starts at index 6 and its colon is at index 5.
        const std::size_t at = pair * 3;
        if (pair > 0 && text[at - 1] != ':') return std::nullopt;
        const int high = hexDigit(text[at]);
        const int low = hexDigit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        address = (address << 8) | BT_ADDR(high * 16 + low);
    }
    return address;
}

std::string formatColonAddress(BT_ADDR address) {
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x",
                  unsigned(address >> 40 & 0xFF), unsigned(address >> 32 & 0xFF),
                  unsigned(address >> 24 & 0xFF), unsigned(address >> 16 & 0xFF),
                  unsigned(address >> 8 & 0xFF), unsigned(address & 0xFF));
    return text;
}

std::string formatPlainAddress(BT_ADDR address) {
    // Twelve digits and the terminator.
    char text[13];
    std::snprintf(text, sizeof(text), "%04x%08x", unsigned(address >> 32 & 0xFFFF),
                  unsigned(address & 0xFFFFFFFFu));
    return text;
}

}  // namespace pelmora::emu::bluetooth
