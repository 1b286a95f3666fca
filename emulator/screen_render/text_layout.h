// Text placed in a rectangle as the device's controls place it: on one line or broken at words
// (and between ideographs), aligned, cut at the rectangle, or ended with "..." where a control
// ends it so. Says whether the whole text fitted, for the pictures that outline what does not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "canvas.h"

namespace pelmora::emu::screen_render {

enum class Align { left, centre, right };

struct TextStyle {
    int pixels = 11;
    Weight weight = Weight::regular;
    Colour colour = 0x000000;
    Align align = Align::left;
    bool wrap = false;            // break into lines at words
    bool ellipsis = false;        // one line ended with "..." when too wide
    bool middle = true;           // one line set in the middle of the height, else at the top
};

// How wide the text is on one line.
int lineWidth(std::u32string_view text, const TextStyle& style);
// The lines text breaks into at `width` (a new line at each line feed; a word wider than the
// width stays whole on its own line).
std::vector<std::u32string> wrapLines(std::u32string_view text, int width, const TextStyle& style);
// The text cut at a character and ended with "..." so that it fits `width` (whole when it fits).
std::u32string ellipsized(std::u32string_view text, int width, const TextStyle& style);

// Draws the text in `box`, cut at it. Returns whether it fitted whole: every line within the
// width, every line within the height, and nothing ended with "...".
bool drawText(Canvas& canvas, const Rect& box, std::u32string_view text, const TextStyle& style);

// A control's text as shown: "&x" marks a mnemonic and is drawn as "x", "&&" as "&".
std::u32string withoutMnemonics(std::u32string_view text);

}  // namespace pelmora::emu::screen_render
