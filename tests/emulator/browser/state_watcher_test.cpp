// The watcher's looks: a changed state is sent once, carrying the screen's picture drawn for it;
// a look that finds the same state draws nothing and sends nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "emulator/browser/event_feed.h"
#include "emulator/browser/screen_picture.h"
#include "emulator/browser/state_watcher.h"

using namespace std::chrono_literals;
using pelmora::emu::browser::EventFeed;
using pelmora::emu::browser::pngDataAddress;
using pelmora::emu::browser::StateWatcher;

namespace {

// The states of the messages after `cursor`.
std::vector<nlohmann::json> statesAfter(const EventFeed& feed, std::uint64_t& cursor) {
    std::vector<nlohmann::json> states;
    const auto messages = feed.next(cursor, 0ms);
    for (const auto& message : messages.value()) {
        const std::string head = "event: state\ndata: ";
        if (message.rfind(head, 0) == 0) states.push_back(nlohmann::json::parse(message.substr(head.size())));
    }
    return states;
}

}  // namespace

TEST(StateWatcher, DrawsThePictureOncePerChangeAndSendsItWithTheState) {
    EventFeed feed;
    std::uint64_t cursor = 0;
    feed.start(cursor);
    std::atomic<int> screen = 1, drawn = 0;
    std::atomic<bool> pictureFails = false, unavailable = false, movesOnce = false, keepsMoving = false;
    StateWatcher watcher(
        feed,
        [&]() -> nlohmann::json {
            if (unavailable) throw std::runtime_error("switched off");
            return {{"screen", screen.load()}};
        },
        [&] {
            ++drawn;
            if (pictureFails) throw std::runtime_error("no font");
            const std::string picture = "picture of " + std::to_string(screen);
            if (movesOnce.exchange(false) || keepsMoving) ++screen;  // laid out anew meanwhile
            return picture;
        });
    auto states = statesAfter(feed, cursor);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (nlohmann::json{{"screen", 1}, {"frame", "picture of 1"}}));

    watcher.nudge();
    watcher.nudge();
    EXPECT_TRUE(statesAfter(feed, cursor).empty()) << "the same state is not sent again";
    EXPECT_EQ(drawn, 1) << "nor drawn again";

    screen = 2;
    watcher.nudge();
    states = statesAfter(feed, cursor);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (nlohmann::json{{"screen", 2}, {"frame", "picture of 2"}}));

    // A state left while its picture was drawn is not sent: the one after it is, drawn anew.
    screen = 5;
    movesOnce = true;
    watcher.nudge();
    states = statesAfter(feed, cursor);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (nlohmann::json{{"screen", 6}, {"frame", "picture of 6"}}));
    EXPECT_EQ(drawn, 4);
    // One that never holds still goes without a picture, as it is after the last drawing.
    keepsMoving = true;
    screen = 10;
    watcher.nudge();
    keepsMoving = false;
    states = statesAfter(feed, cursor);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (nlohmann::json{{"screen", 10 + StateWatcher::mostDrawings}}));

    // A picture that cannot be drawn leaves the state to go without it (the page asks for one).
    pictureFails = true;
    screen = 20;
    watcher.nudge();
    states = statesAfter(feed, cursor);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (nlohmann::json{{"screen", 20}}));

    // A handheld that cannot be read has no picture to draw.
    pictureFails = false;
    const int before = drawn;
    unavailable = true;
    watcher.nudge();
    states = statesAfter(feed, cursor);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (nlohmann::json{{"unavailable", "switched off"}}));
    EXPECT_EQ(drawn, before);
}

TEST(StateWatcher, APictureGoesAsABase64DataAddress) {
    const struct {
        std::string bytes;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x89PNG\0\xff\xfe", 7), "iVBORwD//g=="},  // a zero byte and the top digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(pngDataAddress(c.bytes), std::string("data:image/png;base64,") + c.encoded);
    }
}
