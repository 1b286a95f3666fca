#include "text_metrics.h"

namespace pelmora::emu::window {

int textWidth(std::u16string_view text, int pixels) {
    // Half an em for a Latin letter, a whole em for an ideograph.
    int width = 0;
    for (char16_t c : text) width += c >= 0x2E80 ? pixels * 2 : pixels;
    return (width + 1) / 2;
}

}  // namespace pelmora::emu::window
