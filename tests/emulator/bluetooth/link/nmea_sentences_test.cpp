// The sentences of the GPS receiver: their form, their checksums, and a fix that moves as a
// vehicle does.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "emulator/bluetooth/link/nmea_sentences.h"

namespace {

using namespace pelmora::emu::bluetooth::link;

// 2026-12-22 07:08:09.50 UTC
const auto sampleTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797923289500));

TEST(NmeaSentencesTest, ChecksumIsTheExclusiveOrOfTheBody) {
    // Known sentences of real receivers.
    EXPECT_EQ(nmeaChecksum("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), "47");
    EXPECT_EQ(nmeaChecksum("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), "6A");
    // Nothing combined gives zero, which is still written as two digits.
    EXPECT_EQ(nmeaChecksum(""), "00");
    // The checksum covers the body alone: the "$" before it and the "*" after it are left out.
    EXPECT_EQ(nmeaSentence("GPGSA,A,3"), "$GPGSA,A,3*" + nmeaChecksum("GPGSA,A,3") + "\r\n");
}

TEST(NmeaSentencesTest, PositionsInEveryHemisphere) {
    // The fraction of a degree becomes minutes: 48.1173 gives 0.1173 * 60 = 7.038, so 4807.0380.
    // The sign goes into the letter, even when the digits round to zero, as in the last row. There
    // 12.999999999 has 59.99999994 minutes, which at four places must carry into the next degree.
    struct Case {
        double latitude, longitude;
        const char* gga;  // the fields after the time
    } cases[] = {
        {48.1173, 11.516666667, ",4807.0380,N,01131.0000,E,"},
        {-33.8568, -151.215, ",3351.4080,S,15112.9000,W,"},
        {0.0, 0.0, ",0000.0000,N,00000.0000,E,"},
        {12.999999999, -0.0000001, ",1300.0000,N,00000.0000,W,"},  // never 60 minutes
    };
    for (const auto& c : cases) {
        GpsFix fix{c.latitude, c.longitude, 0, 0, 100, sampleTime};
        const std::string gga = ggaSentence(fix);
        EXPECT_EQ(gga.substr(0, 17), "$GPGGA,070809.50,") << gga;
        EXPECT_NE(gga.find(c.gga), std::string::npos) << gga;
        // RMC holds the position in the same form, straight after the status A, so the same text
        // is looked for in both sentences.
        EXPECT_NE(rmcSentence(fix).find(std::string(",A") + c.gga), std::string::npos);
    }
}

TEST(NmeaSentencesTest, RmcCarriesSpeedCourseAndDate) {
    GpsFix fix{48.1173, 11.5167, 22.4, 84.4, 545.4, sampleTime};
    const std::string rmc = rmcSentence(fix);
    EXPECT_TRUE(std::regex_match(rmc, std::regex(R"(\$GPRMC,070809\.50,A,4807\.0380,N,01131\.0020,E,22\.4,84\.4,221226,,,A\*[0-9A-F]{2}\r\n)")))
        << rmc;
    // The body starts after "$", at index 1, so its length is the position of "*" less one.
    const std::string body = rmc.substr(1, rmc.find('*') - 1);
    EXPECT_EQ(rmc.substr(rmc.find('*') + 1, 2), nmeaChecksum(body));
    // Of the twelve places for satellites eight are filled and four stay empty, then three decimal
    // values follow.
    EXPECT_TRUE(std::regex_match(gsaSentence(fix), std::regex(R"(\$GPGSA,A,3,(\d\d,){8},,,,[\d.]+,[\d.]+,[\d.]+\*[0-9A-F]{2}\r\n)")));
}

TEST(NmeaSentencesTest, TheFixMovesAtItsSpeedAlongItsCourse) {
    GpsFix fix{47.0, 8.0, 36.0, 90.0, 400, sampleTime};  // 36 knots due east: 18.52 m/s
    GpsFix later = advance(fix, 10.0);
    // A minute of latitude is taken as 1852 m. A minute of longitude shrinks with the cosine of
    // the latitude.
    const double metresEast = (later.longitude - fix.longitude) * 60 * 1852 * std::cos(47.0 * M_PI / 180);
    const double metresNorth = (later.latitude - fix.latitude) * 60 * 1852;
    // The course bends on the way, so the length of the whole movement is checked and not the
    // eastward part alone.
    EXPECT_NEAR(std::hypot(metresEast, metresNorth), 185.2, 1.0);
    EXPECT_GT(metresEast, 180);
    EXPECT_EQ(later.time - fix.time, std::chrono::seconds(10));
    EXPECT_GT(later.courseDegrees, fix.courseDegrees);
    EXPECT_LT(later.courseDegrees, fix.courseDegrees + 10);

    GpsFix still{47.0, 8.0, 0, 90.0, 400, sampleTime};
    // Compared exactly: at speed 0 not even a rounding error may move the fix.
    EXPECT_EQ(advance(still, 5).latitude, still.latitude);

    // Across the date line the longitude wraps round.
    GpsFix east{0.0, 179.9999, 1000, 90.0, 0, sampleTime};
    // 1000 knots for 60 s is about 16.7 nautical miles, or 0.28 degrees on the equator: 179.9999
    // becomes about 180.28, which is written as -179.72.
    EXPECT_LT(advance(east, 60).longitude, -179);
}

}  // namespace
