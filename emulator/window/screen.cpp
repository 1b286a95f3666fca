/*
 * Holds the screen's size and derives its metrics from it. setSize picks the dpi, and lengths
 * designed for 96 dpi are scaled by it. Dialog base units are measured from the font at its
 * current pixel size, so dialog conversions follow the dpi too.
 */
#include "screen.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/window.h"
#include "screen_render/fonts.h"
#include "text_metrics.h"

namespace pelmora::emu::window {

namespace {
// Only setSize consults this list. rotate() swaps freely, so 480 x 800 can become 800 x 480, which
// setSize would refuse.
constexpr std::pair<int, int> kSizes[] = {{240, 320}, {320, 240}, {480, 640},
                                          {640, 480}, {480, 800}, {240, 240}};

// Rounded to the nearest, halves away from zero, as the platform's MulDiv.
int mulDiv(int value, int multiplier, int divisor) {
    // Widened before multiplying so the product cannot overflow. With 7 * 6 / 4, 42 + 2 = 44 gives
    // 11 for 10.5, and -7 gives -11. The divisor must be positive.
    long long product = static_cast<long long>(value) * multiplier;
    long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}
}  // namespace

std::span<const std::pair<int, int>> Screen::sizes() { return kSizes; }

bool Screen::supported(int width, int height) {
    return std::find(std::begin(kSizes), std::end(kSizes), std::pair{width, height}) !=
           std::end(kSizes);
}

bool Screen::setSize(int width, int height) {
    if (!supported(width, height)) return false;
    width_ = width;
    height_ = height;
    // The shorter side decides, so orientation does not matter: 320 x 240 gives 96, 480 x 800
    // gives 192.
    dpi_ = std::min(width, height) >= 480 ? 192 : 96;
    return true;
}

int Screen::baseUnitX() const {
    const int letters = textWidth(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", fontPixels());
    // Dividing by 26 gives twice the average of 52 letters; adding 1 and halving rounds it. A
    // width of 312 gives 12, then 13 / 2 = 6.
    return (letters / 26 + 1) / 2;
}

int Screen::baseUnitY() const { return screen_render::Fonts::shared().lineHeight(fontPixels()); }

int Screen::dialogUnitsToPixelsX(int units) const { return mulDiv(units, baseUnitX(), 4); }
int Screen::dialogUnitsToPixelsY(int units) const { return mulDiv(units, baseUnitY(), 8); }

int Screen::metric(int index) const {
    switch (index) {
        case SM_CXSCREEN: return width_;
        case SM_CYSCREEN: return height_;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return scaled(13);
        case SM_CYCAPTION: return titleBarHeight();
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return scaled(1);
        case SM_CXICON:
        case SM_CYICON: return scaled(32);
        case SM_CYMENU: return menuBarHeight();
        case SM_CXSMICON:
        case SM_CYSMICON: return scaled(16);
        default: return 0;
    }
}

}  // namespace pelmora::emu::window
