/*
 * Draws the current screen as PNG and turns PNG bytes into a base64 data address. currentScreenPng
 * reads the host's clock, formats it with clockText and dateText, and hands both texts to the
 * painter before encoding the canvas. Both texts go through local, so they use the host's time
 * zone.
 */
#include "screen_picture.h"

#include <cstdint>
#include <ctime>

#include "screen_render/png_image.h"
#include "screen_render/screen_painter.h"

namespace pelmora::emu::browser {

namespace {

std::tm local(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace

std::string clockText(std::chrono::system_clock::time_point now) {
    const std::tm parts = local(now);
    char text[8];
    // The remainders hold each number to two digits, so the text, such as "09:05", fits the buffer
    // with its terminator.
    std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour % 100, parts.tm_min % 100);
    return text;
}

std::string dateText(std::chrono::system_clock::time_point now) {
    static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    const std::tm parts = local(now);
    // tm_mon counts from 0 and tm_year from 1900, so 11 and 126 give December 2026.
    return std::string(days[parts.tm_wday % 7]) + ", " + std::to_string(parts.tm_mday) + " " +
           months[parts.tm_mon % 12] + " " + std::to_string(parts.tm_year + 1900);
}

std::string currentScreenPng() {
    // One reading serves both texts; with two, a call at midnight could pair the old day's time
    // with the new date.
    const auto now = std::chrono::system_clock::now();
    const auto drawn = screen_render::renderCurrentScreen(clockText(now), dateText(now));
    return screen_render::encodePng(drawn.canvas.width(), drawn.canvas.height(), screen_render::opaque(drawn.canvas), true);
}

std::string pngDataAddress(const std::string& png) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string address = "data:image/png;base64,";
    // Four characters for every started group of three bytes: 4 bytes need (4 + 2) / 3 * 4 = 8.
    address.reserve(address.size() + (png.size() + 2) / 3 * 4);
    std::size_t at = 0;
    // Through unsigned char first: where char is signed, a byte such as 0x89 would otherwise
    // spread ones over the whole group.
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(png[i])); };
    for (; at + 3 <= png.size(); at += 3) {
        // 24 bits are read as four 6-bit digits from the top: 89 50 4E gives 34, 21, 1, 14, which
        // is "iVBO".
        const std::uint32_t group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
        for (int shift = 18; shift >= 0; shift -= 6) address += digits[(group >> shift) & 63];
    }
    // One byte left over gives two digits and "==", two give three digits and "=".
    if (const std::size_t left = png.size() - at; left > 0) {
        const std::uint32_t group = byte(at) << 16 | (left == 2 ? byte(at + 1) << 8 : 0);
        address += digits[group >> 18 & 63];
        address += digits[group >> 12 & 63];
        address += left == 2 ? digits[group >> 6 & 63] : '=';
        address += '=';
    }
    return address;
}

}  // namespace pelmora::emu::browser
