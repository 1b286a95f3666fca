// NMEA 0183 sentences of a GPS receiver with a fix: GGA (position), RMC (position, speed,
// course, date) and GSA (satellites and precision), each "$...*hh\r\n" with its checksum.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace pelmora::emu::bluetooth::link {

struct GpsFix {
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    double speedKnots = 0;
    double courseDegrees = 0;  // true course, 0 to 360
    double altitudeMetres = 0;
    std::chrono::system_clock::time_point time;
    // GGA's fix quality (0 none, 1 GPS, 2 differential, 3 PPS) and GSA's mode (1 none, 2 2-D,
    // 3 3-D).
    int quality = 1;
    int mode = 3;
};

// The exclusive or of the bytes between "$" and "*", as two upper-case hexadecimal digits.
std::string nmeaChecksum(std::string_view body);
// "$" body "*" checksum "\r\n".
std::string nmeaSentence(std::string_view body);

std::string ggaSentence(const GpsFix& fix);
std::string rmcSentence(const GpsFix& fix);
std::string gsaSentence(const GpsFix& fix);

// Where a receiver moving along its course at its speed is `seconds` later; the course turns
// slowly, as a road does.
GpsFix advance(const GpsFix& fix, double seconds);

}  // namespace pelmora::emu::bluetooth::link
