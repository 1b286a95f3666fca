// The screen as the page shows it: the picture the handheld draws of its screen, as PNG, with
// the host's clock in the navigation bar and its date on the Today screen.
#pragma once

#include <chrono>
#include <string>

namespace pelmora::emu::browser {

// "09:05" and "Saturday, 26 December 2026" for a local time.
std::string clockText(std::chrono::system_clock::time_point now);
std::string dateText(std::chrono::system_clock::time_point now);

// The open handheld's screen now.
std::string currentScreenPng();

// A picture as a data address ("data:image/png;base64,..."), which the page shows without
// asking the server again.
std::string pngDataAddress(const std::string& png);

}  // namespace pelmora::emu::browser
