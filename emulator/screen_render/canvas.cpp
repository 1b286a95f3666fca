/*
 * Draws into one array of colours stored row by row. Rectangles, frames and gradients come down to
 * fill, which cuts the rectangle to the clip; text and images go pixel by pixel through blend,
 * which tests the point against the clip. Both count on clip_ lying inside the picture, as the
 * constructor and setClip leave it, and have no other bounds check. Gradient steps and partial
 * alphas are worked out by mix.
 */
#include "canvas.h"

#include <algorithm>

namespace pelmora::emu::screen_render {

Rect Rect::intersect(const Rect& other) const {
    const int left = std::max(x, other.x), top = std::max(y, other.y);
    const int r = std::min(right(), other.right()), b = std::min(bottom(), other.bottom());
    // Rectangles that do not meet get a side of 0, not a negative one: x 0 to 10 against 20 to 30
    // gives left 20, r 10, width 0.
    return {left, top, std::max(0, r - left), std::max(0, b - top)};
}

Colour mix(Colour from, Colour to, int amount) {
    Colour out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = int((from >> shift) & 0xFF), b = int((to >> shift) & 0xFF);
        // Adding 127 rounds to the nearest: from 0 to 255 by 128 gives (32640 + 127) / 255 = 128.
        // Amounts 0 and 255 give the two colours exactly.
        out |= Colour((a * (255 - amount) + b * amount + 127) / 255) << shift;
    }
    return out;
}

Canvas::Canvas(int width, int height, Colour background)
    : width_(width), height_(height), pixels_(std::size_t(width) * std::size_t(height), background),
      clip_{0, 0, width, height} {}

void Canvas::fill(const Rect& rect, Colour colour) {
    const Rect area = rect.intersect(clip_);
    for (int y = area.y; y < area.bottom(); ++y)
        std::fill_n(pixels_.begin() + std::ptrdiff_t(y) * width_ + area.x, area.width, colour);
}

// The corners are painted twice, which does not show because fill overwrites and does not blend.
void Canvas::frame(const Rect& rect, Colour colour, int thickness) {
    fill({rect.x, rect.y, rect.width, thickness}, colour);
    fill({rect.x, rect.bottom() - thickness, rect.width, thickness}, colour);
    fill({rect.x, rect.y, thickness, rect.height}, colour);
    fill({rect.right() - thickness, rect.y, thickness, rect.height}, colour);
}

void Canvas::verticalGradient(const Rect& rect, const std::vector<Stop>& stops) {
    if (stops.empty() || rect.height <= 0) return;
    for (int row = 0; row < rect.height; ++row) {
        // The first row falls on 0 and the last on 1; a single row would divide by zero.
        const double at = rect.height == 1 ? 0.0 : double(row) / double(rect.height - 1);
        // Kept when the row lies past the last stop or there is just one stop.
        Colour colour = stops.back().colour;
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            if (at < stops[i].at) { colour = stops[i].colour; break; }
            if (at <= stops[i + 1].at) {
                const double span = stops[i + 1].at - stops[i].at;
                // Halfway between two stops gives int(127.5 + 0.5) = 128. Stops at the same place
                // would divide by zero, so the later colour is taken whole.
                const int amount = span <= 0 ? 255 : int((at - stops[i].at) / span * 255.0 + 0.5);
                colour = mix(stops[i].colour, stops[i + 1].colour, amount);
                break;
            }
        }
        fill({rect.x, rect.y + row, rect.width, 1}, colour);
    }
}

void Canvas::blend(int x, int y, Colour colour, int alpha) {
    if (alpha <= 0 || !clip_.contains(x, y)) return;
    Colour& pixel = pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
    pixel = alpha >= 255 ? colour : mix(pixel, colour, alpha);
}

int Canvas::text(int x, int baseline, std::u32string_view text, int pixels, Weight weight, Colour colour) {
    auto& fonts = Fonts::shared();
    int pen = x;
    for (char32_t c : text) {
        const Glyph& glyph = fonts.glyph(c, pixels, weight);
        // top counts upwards from the baseline while y grows downwards, hence the subtraction.
        for (int row = 0; row < glyph.height; ++row)
            for (int column = 0; column < glyph.width; ++column)
                blend(pen + glyph.left + column, baseline - glyph.top + row, colour,
                      glyph.coverage[std::size_t(row) * std::size_t(glyph.width) + std::size_t(column)]);
        pen += glyph.advance;
    }
    return pen - x;
}

void Canvas::image(int x, int y, int width, int height, const std::vector<std::uint32_t>& argb) {
    // The loops index by width and height, so an array of another size draws nothing.
    if (argb.size() != std::size_t(width) * std::size_t(height)) return;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const std::uint32_t pixel = argb[std::size_t(row) * std::size_t(width) + std::size_t(column)];
            blend(x + column, y + row, pixel & 0xFFFFFF, int(pixel >> 24));
        }
}

}  // namespace pelmora::emu::screen_render
