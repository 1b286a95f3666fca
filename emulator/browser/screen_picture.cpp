#include "screen_picture.h"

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
    std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour % 100, parts.tm_min % 100);
    return text;
}

std::string dateText(std::chrono::system_clock::time_point now) {
    static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
    const std::tm parts = local(now);
    return std::string(days[parts.tm_wday % 7]) + ", " + std::to_string(parts.tm_mday) + " " +
           months[parts.tm_mon % 12] + " " + std::to_string(parts.tm_year + 1900);
}

std::string currentScreenPng() {
    const auto now = std::chrono::system_clock::now();
    const auto drawn = screen_render::renderCurrentScreen(clockText(now), dateText(now));
    return screen_render::encodePng(drawn.canvas.width(), drawn.canvas.height(), screen_render::opaque(drawn.canvas), true);
}

}  // namespace pelmora::emu::browser
