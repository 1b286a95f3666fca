// The clock and the date the page's picture of the screen shows: the host's local time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "emulator/browser/screen_picture.h"

using pelmora::emu::browser::clockText;
using pelmora::emu::browser::dateText;

TEST(ScreenPicture, TheClockAndTheDateAreTheHostsLocalTime) {
    ASSERT_EQ(setenv("TZ", "Europe/Berlin", 1), 0);
    tzset();
    const struct {
        std::time_t utc;
        const char* clock;
        const char* date;
    } cases[] = {
        {946684800, "01:00", "Saturday, 1 January 2000"},       // midnight UTC is one in Berlin
        {1798263540, "06:39", "Saturday, 26 December 2026"},    // winter: UTC + 1
        {1783157400, "11:30", "Saturday, 4 July 2026"},         // summer: UTC + 2
        {951782399, "00:59", "Tuesday, 29 February 2000"},      // a leap day, past midnight there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        const auto at = std::chrono::system_clock::from_time_t(c.utc);
        EXPECT_EQ(clockText(at), c.clock);
        EXPECT_EQ(dateText(at), c.date);
    }
}
