/*
 * Builds NMEA sentences from a GpsFix and moves a fix along its course. Each sentence function
 * joins its fields into a body, and nmeaSentence adds the "$", the checksum and the line end.
 * Nothing is kept between calls; a caller passes the result of advance to the next round.
 */
#include "nmea_sentences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace pelmora::emu::bluetooth::link {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double metresPerNauticalMile = 1852.0;
// One minute of latitude is taken as one nautical mile, so a degree is 60 * 1852 = 111120 m.
constexpr double metresPerDegreeLatitude = 60 * metresPerNauticalMile;
constexpr double turnDegreesPerSecond = 0.5;

// "ddmm.mmmm,N" or "dddmm.mmmm,E"
std::string angle(double degrees, int degreeDigits, char positive, char negative) {
    // The sign is read before fabs removes it. For -33.8568 with two degree digits the minutes are
    // 0.8568 * 60 = 51.408, which gives "3351.4080,S".
    const char hemisphere = degrees < 0 ? negative : positive;
    degrees = std::fabs(degrees);
    int whole = int(degrees);
    double minutes = (degrees - whole) * 60;
    if (minutes >= 59.99995) {  // would print as 60.0000
        ++whole;
        minutes = 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degreeDigits, whole, minutes, hemisphere);
    return text;
}

std::tm utc(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

std::string clock(std::chrono::system_clock::time_point time) {
    const std::tm parts = utc(time);
    // Cut off, not rounded: 987 ms gives 98, so the field cannot reach 100.
    const auto hundredths =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() %
        1000 / 10;
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d.%02d", parts.tm_hour, parts.tm_min,
                  parts.tm_sec, int(hundredths));
    return text;
}

}  // namespace

// The XOR of the characters between "$" and "*". It stays within one byte, so two hex digits and
// the terminator fill `text`.
std::string nmeaChecksum(std::string_view body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char text[3];
    std::snprintf(text, sizeof text, "%02X", sum);
    return text;
}

std::string nmeaSentence(std::string_view body) {
    return "$" + std::string(body) + "*" + nmeaChecksum(body) + "\r\n";
}

std::string ggaSentence(const GpsFix& fix) {
    // Without a 3-D fix there is no altitude to give: the field stays empty, as receivers leave it.
    char altitude[24] = "";
    if (fix.mode == 3) std::snprintf(altitude, sizeof altitude, "%.1f", fix.altitudeMetres);
    char tail[64];
    std::snprintf(tail, sizeof tail, ",%d,%s,0.9,%s,M,46.9,M,,", fix.quality,
                  fix.quality == 0 ? "00" : "08", altitude);
    return nmeaSentence("GPGGA," + clock(fix.time) + "," + angle(fix.latitude, 2, 'N', 'S') +
                        "," + angle(fix.longitude, 3, 'E', 'W') + tail);
}

std::string rmcSentence(const GpsFix& fix) {
    const std::tm parts = utc(fix.time);
    char motion[64];
    std::snprintf(motion, sizeof motion, ",%.1f,%.1f,%02d%02d%02d,,,A", fix.speedKnots,
                  fix.courseDegrees, parts.tm_mday, parts.tm_mon + 1, parts.tm_year % 100);
    // Without a fix the receiver says so ("V", void) and its mode indicator is "N".
    motion[std::strlen(motion) - 1] = fix.quality == 0 ? 'N' : fix.quality == 2 ? 'D' : 'A';
    return nmeaSentence("GPRMC," + clock(fix.time) + (fix.quality == 0 ? ",V," : ",A,") +
                        angle(fix.latitude, 2, 'N', 'S') + "," + angle(fix.longitude, 3, 'E', 'W') +
                        motion);
}

std::string gsaSentence(const GpsFix& fix) {
    if (fix.mode <= 1) return nmeaSentence("GPGSA,A,1,,,,,,,,,,,,,,,");
    return nmeaSentence("GPGSA,A," + std::to_string(fix.mode) + ",04,05,09,12,17,20,24,28,,,,,1.6,0.9,1.3");
}

GpsFix advance(const GpsFix& fix, double seconds) {
    GpsFix next = fix;
    // Knots to metres: 10 knots for one second is 10 * 1852 / 3600, about 5.14 m.
    const double metres = fix.speedKnots * metresPerNauticalMile / 3600 * seconds;
    const double course = fix.courseDegrees * pi / 180;
    next.latitude += metres * std::cos(course) / metresPerDegreeLatitude;
    // Degrees of longitude shrink with the cosine of the latitude. The floor of 0.01 keeps the
    // division below from blowing up near a pole.
    const double metresPerDegreeLongitude =
        metresPerDegreeLatitude * std::max(0.01, std::cos(fix.latitude * pi / 180));
    next.longitude += metres * std::sin(course) / metresPerDegreeLongitude;
    // Steps over the 180 degree line come out on the other side: 180.1 becomes -179.9.
    if (next.longitude > 180) next.longitude -= 360;
    if (next.longitude < -180) next.longitude += 360;
    next.latitude = std::clamp(next.latitude, -89.9, 89.9);
    // The course turns a little each step and wraps: 359.8 + 0.5 becomes 0.3.
    next.courseDegrees = std::fmod(fix.courseDegrees + turnDegreesPerSecond * seconds, 360.0);
    next.time = fix.time + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                               std::chrono::duration<double>(seconds));
    return next;
}

}  // namespace pelmora::emu::bluetooth::link
