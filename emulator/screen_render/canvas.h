// The screen's own pixels: an RGB picture drawn into with rectangles, lines and text, every
// drawing cut to the clip rectangle in force.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "fonts.h"

namespace pelmora::emu::screen_render {

using Colour = std::uint32_t;  // 0xRRGGBB

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    Rect inset(int by) const { return {x + by, y + by, width - 2 * by, height - 2 * by}; }
    Rect intersect(const Rect& other) const;
    bool contains(int px, int py) const { return px >= x && py >= y && px < right() && py < bottom(); }
};

class Canvas {
public:
    Canvas(int width, int height, Colour background);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<Colour>& pixels() const { return pixels_; }
    Colour at(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }

    // Drawing is cut to `clip` (and the picture) until the returned value is restored.
    Rect clip() const { return clip_; }
    void setClip(const Rect& clip) { clip_ = clip.intersect({0, 0, width_, height_}); }

    void fill(const Rect& rect, Colour colour);
    // A rectangle's outline, `thickness` pixels inside it.
    void frame(const Rect& rect, Colour colour, int thickness = 1);
    // Top to bottom through the stops (each a fraction 0..1 of the height and a colour).
    struct Stop {
        double at;
        Colour colour;
    };
    void verticalGradient(const Rect& rect, const std::vector<Stop>& stops);
    // `alpha` 0..255 of `colour` over what is there.
    void blend(int x, int y, Colour colour, int alpha);
    // Text on one line, its baseline at `baseline`, from `x`; returns the advance drawn.
    int text(int x, int baseline, std::u32string_view text, int pixels, Weight weight, Colour colour);
    // An image of 0xAARRGGBB pixels with its alpha, its top left at (x, y).
    void image(int x, int y, int width, int height, const std::vector<std::uint32_t>& argb);

private:
    int width_;
    int height_;
    std::vector<Colour> pixels_;
    Rect clip_;
};

// A colour part of the way (0..255) from `from` to `to`.
Colour mix(Colour from, Colour to, int amount);

}  // namespace pelmora::emu::screen_render
