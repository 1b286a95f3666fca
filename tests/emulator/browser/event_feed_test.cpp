// The event stream's feed: a state is sent once per change, a page that opens late starts from
// the latest state and the whole debug output, and closing ends every waiting page.
#include <gtest/gtest.h>

#include <future>

#include "emulator/browser/event_feed.h"

using namespace std::chrono_literals;
using pelmora::emu::browser::EventFeed;
using pelmora::emu::browser::eventMessage;

TEST(EventFeed, SendsEachChangeOnceAndStartsLatePagesFromTheLatest) {
    EventFeed feed;
    std::uint64_t early = 0;
    feed.start(early);
    EXPECT_TRUE(feed.publishState(R"({"n":1})"));
    EXPECT_FALSE(feed.publishState(R"({"n":1})")) << "an unchanged state is not sent again";
    feed.publishDebug("Boot\r\n");
    EXPECT_TRUE(feed.publishState(R"({"n":2})"));

    // `start` left `early` ahead of all three messages, so they come in the order sent; the
    // repeated state took no place among them.
    const auto seen = feed.next(early, 0ms);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (EventFeed::Messages{eventMessage("state", R"({"n":1})"), eventMessage("debug", R"("Boot\r\n")"),
                                          eventMessage("state", R"({"n":2})")}));
    // The call above moved `early` past what it returned. An open feed with nothing new gives an
    // empty list, not an empty optional.
    EXPECT_TRUE(feed.next(early, 0ms)->empty()) << "nothing new";

    std::uint64_t late = 0;
    EXPECT_EQ(feed.start(late), (EventFeed::Messages{eventMessage("state", R"({"n":2})"),
                                                     eventMessage("debug-all", R"("Boot\r\n")")}));
}

TEST(EventFeed, APageTooFarBehindStartsAgainAndClosingEndsTheWait) {
    EventFeed feed;
    std::uint64_t behind = 0;
    feed.start(behind);
    // `<=` sends one state more than the feed keeps, each with its own number so that none is
    // dropped as unchanged.
    for (std::size_t i = 0; i <= EventFeed::keptMessages; ++i) feed.publishState("{\"n\":" + std::to_string(i) + "}");
    const auto again = feed.next(behind, 0ms);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 2u);
    EXPECT_EQ(again->front(), eventMessage("state", "{\"n\":" + std::to_string(EventFeed::keptMessages) + "}"));

    // The 10s wait outlasts the 5s allowed below, so a result in time comes from `close` and not
    // from the timeout.
    auto waiting = std::async(std::launch::async, [&] { return feed.next(behind, 10s); });
    // Gives the other thread time to be waiting inside `next` before the feed closes.
    std::this_thread::sleep_for(20ms);
    feed.close();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiting.get()) << "a closed feed ends the stream";
}

TEST(EventFeed, KeepsOnlyTheNewestDebugOutputInWholeLines) {
    EventFeed feed;
    const std::string line(1000, 'x');
    // Each pass adds 1002 bytes, so the total passes the limit by at least 5000 and the oldest
    // lines have to go.
    for (std::size_t sent = 0; sent < EventFeed::keptDebugBytes + 5000; sent += line.size() + 2) feed.publishDebug(line + "\r\n");
    feed.publishDebug("last\r\n");
    std::uint64_t cursor = 0;
    const auto messages = feed.start(cursor);
    const std::string& all = messages.back();
    EXPECT_LE(all.size(), EventFeed::keptDebugBytes + 100);
    EXPECT_EQ(all.find("data: \"xxx"), all.find("data: ")) << "the kept text begins with a whole line";
    // The text is sent as JSON: the line end appears as escapes, then come the closing quote and
    // the blank line that ends an event.
    EXPECT_NE(all.find("last\\r\\n\"\n\n"), std::string::npos);
}
