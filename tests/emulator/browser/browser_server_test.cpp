// The browser view's server on a handheld showing a dialog: every request needs the token, the
// loopback Host and, to change anything, the page's origin; the page's steps go through the
// script interpreter; the event stream follows the screen and never carries a typed PIN.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <future>

#include "emulator/browser/browser_server.h"
#include "emulator/browser/handheld_state.h"
#include "emulator/browser/page_input.h"
#include "emulator/browser/png_image.h"
#include "emulator/browser/state_watcher.h"
#include "handheld_with_dialog.h"

using namespace std::chrono_literals;
using namespace pelmora::emu::browser;
using pelmora::testing::HandheldWithDialog;

namespace {

const std::string token = "00112233445566778899aabbccddeeff";

class BrowserServerTest : public ::testing::Test {
protected:
    BrowserServerTest()
        : watcher_(feed_, [this] { return handheldState(handheld_.session().handheld()); }),
          input_(handheld_.session(), [this] { watcher_.nudge(); }),
          server_(feed_,
                  {[this](const std::vector<std::string>& tokens) { return input_.run(tokens); },
                   [](std::size_t index, int pixels) -> std::optional<std::string> {
                       if (index != 0) return std::nullopt;
                       return encodePng(pixels, pixels, std::vector<std::uint32_t>(std::size_t(pixels * pixels)));
                   }},
                  0, token),
          client_("127.0.0.1", server_.port()) {}

    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string origin() const { return "http://" + host(); }

    httplib::Result post(const std::string& body, const std::string& path = "/step?token=" + token) {
        return client_.Post(path, {{"Origin", origin()}}, body, "application/json");
    }

    HandheldWithDialog handheld_;
    EventFeed feed_;
    StateWatcher watcher_;
    PageInput input_;
    BrowserServer server_;
    httplib::Client client_;
};

}  // namespace

TEST_F(BrowserServerTest, RefusesEveryRequestWithoutTheRunsToken) {
    for (const char* path : {"/", "/page/handheld.js", "/page/handheld.css", "/events", "/item-icon/0.png",
                             "/?token=00112233445566778899aabbccddeefe", "/events?token="}) {
        const auto response = client_.Get(path);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, 403) << path;
    }
    const auto step = post(R"({"step":["command","3038"]})", "/step");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->status, 403);
    ASSERT_TRUE(handheld_.run("wait\nexpect text 1017 ready\n")) << "a refused step changes nothing";
}

TEST_F(BrowserServerTest, RefusesAnotherHostAndChangesFromAnotherOrigin) {
    const auto rebound = client_.Get("/?token=" + token, {{"Host", "attacker.example:" + std::to_string(server_.port())}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Origin", "http://attacker.example"}}}) {
        const auto step = client_.Post("/step?token=" + token, headers, R"({"step":["command","3038"]})", "application/json");
        ASSERT_TRUE(step);
        EXPECT_EQ(step->status, 403);
    }
    ASSERT_TRUE(handheld_.run("wait\nexpect text 1017 ready\n"));
    const auto page = client_.Get("/?token=" + token);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("content=\"" + token + "\""), std::string::npos) << "the page knows its token";
    EXPECT_EQ(page->body.find("{{TOKEN}}"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
}

TEST_F(BrowserServerTest, PageStepsGoThroughTheScriptInterpreterOneAtATime) {
    const auto typed = post(R"({"step":["type","1013","4711"]})");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->status, 200) << typed->body;
    EXPECT_EQ(nlohmann::json::parse(typed->body)["held"], true);
    const auto bound = post(R"({"step":["command","3038"]})");
    ASSERT_TRUE(bound);
    EXPECT_EQ(nlohmann::json::parse(bound->body)["held"], true);
    ASSERT_TRUE(handheld_.run("wait\nexpect text 1017 bound\n"));
    EXPECT_EQ(handheld_.text(HandheldWithDialog::password), u"4711");

    // A step that cannot be taken fails as in a script, without saying what was typed.
    const auto missing = post(R"({"step":["type","1099","8642"]})");
    ASSERT_TRUE(missing);
    EXPECT_EQ(nlohmann::json::parse(missing->body)["held"], false) << missing->body;
    const bool echoed = missing->body.find("8642") != std::string::npos;
    EXPECT_FALSE(echoed) << "the answer repeats typed text";

    struct Case {
        const char* body;
        const char* why;
    };
    for (const Case& c : {Case{R"({"step":["world","other.json"]})", "a step that loads files"},
                          Case{R"({"step":["expect","pin","00:12:ab:34:cd:56","0000"]})", "a step that reads the stack"},
                          Case{R"({"step":["tap"]})", "a step without its argument"},
                          Case{R"({"step":["tap","many"]})", "a bad argument"},
                          Case{R"({"step":[]})", "no step"}, Case{R"({"step":"tap 1"})", "a step not a list"},
                          Case{R"(not json)", "not JSON"}}) {
        const auto refused = post(c.body);
        ASSERT_TRUE(refused) << c.why;
        EXPECT_EQ(refused->status, 400) << c.why << ": " << refused->body;
    }
}

TEST_F(BrowserServerTest, TheEventStreamFollowsTheScreenWithoutATypedPin) {
    std::promise<void> sawBound;
    std::atomic<bool> pinSeen = false;
    std::string stream;
    auto reader = std::async(std::launch::async, [&] {
        bool done = false;
        httplib::Client events("127.0.0.1", server_.port());
        events.set_read_timeout(10, 0);
        events.Get("/events?token=" + token, [&](const char* data, std::size_t size) {
            stream.append(data, size);
            if (stream.find("4711") != std::string::npos) pinSeen = true;
            if (!done && stream.find(R"("text":"bound")") != std::string::npos) {
                done = true;
                sawBound.set_value();
                return false;
            }
            return true;
        });
    });
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(post(R"({"step":["type","1013","4711"]})"));
    ASSERT_TRUE(post(R"({"step":["command","3038"]})"));
    ASSERT_EQ(sawBound.get_future().wait_for(10s), std::future_status::ready) << "the stream did not show the change";
    reader.wait();
    EXPECT_EQ(stream.find("event: "), stream.find("event: state")) << "a page starts with the screen";
    EXPECT_FALSE(pinSeen) << "the typed PIN went into the event stream";
    EXPECT_NE(stream.find(R"("text":"****")"), std::string::npos) << "the edit shows masked";
}

TEST_F(BrowserServerTest, ServesTheControlPanelsItemIconsAsPng) {
    const auto icon = client_.Get("/item-icon/0.png?size=64&token=" + token);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(icon->body, encodePng(64, 64, std::vector<std::uint32_t>(64 * 64)));
    struct Case {
        const char* path;
        int status;
    };
    for (const Case& c : {Case{"/item-icon/1.png", 404}, Case{"/item-icon/0.png?size=0", 400},
                          Case{"/item-icon/0.png?size=257", 400}, Case{"/item-icon/99999999999999999999999.png", 400},
                          Case{"/page/../index.html", 404}}) {
        const std::string path = std::string(c.path) + (std::string(c.path).find('?') == std::string::npos ? "?" : "&") +
                                 "token=" + token;
        const auto response = client_.Get(path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->status, c.status) << c.path;
    }
}
