#include "text_metrics.h"

#include "screen_render/fonts.h"

namespace pelmora::emu::window {

// The widths the screen draws with: the layout and the pictures agree to the pixel.
int textWidth(std::u16string_view text, int pixels) {
    return screen_render::Fonts::shared().width(screen_render::characters(text), pixels, screen_render::Weight::regular);
}

}  // namespace pelmora::emu::window
