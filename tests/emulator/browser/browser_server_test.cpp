// The browser view's server on a handheld showing a dialog: every request needs the token, the
// loopback Host and, to change anything, the page's origin; the page's steps go through the
// script interpreter; the event stream follows the screen and never carries a typed PIN.
#include <gtest/gtest.h>

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "emulator/browser/browser_server.h"
#include "emulator/browser/handheld_state.h"
#include "emulator/browser/page_input.h"
#include "emulator/browser/screen_picture.h"
#include "emulator/browser/session_recording.h"
#include "emulator/window/snapshot.h"
#include "emulator/screen_render/png_image.h"
#include "emulator/browser/state_watcher.h"
#include "handheld_with_dialog.h"

using namespace std::chrono_literals;
using namespace pelmora::emu::browser;
using pelmora::emu::browser::currentScreenPng;
using pelmora::emu::screen_render::decodePng;
using pelmora::emu::screen_render::encodePng;
using pelmora::testing::HandheldWithDialog;

namespace {

// The refusal test uses this token with its last digit changed, so a comparison that stops early
// would be noticed.
const std::string token = "00112233445566778899aabbccddeeff";

// A handheld with a dialog served to the browser view under the given limits.
class ServedHandheld {
public:
    // A step taken by input_ nudges watcher_, which reads the handheld's state and publishes it to
    // feed_, from which server_ serves its streams. Port 0 lets the system choose a free port, and
    // client_ asks the server for it.
    explicit ServedHandheld(ServerLimits limits = {})
        : watcher_(feed_, [this] { return handheldState(handheld_.session().handheld()); }),
          input_(handheld_.session(), [this] { watcher_.nudge(); }),
          server_(feed_,
                  {[this](const std::vector<std::string>& tokens) { return input_.run(tokens); },
                   [](std::size_t index, int pixels) -> std::optional<std::string> {
                       // There is one item, number 0. Its icon is a square of zero pixels in the
                       // size asked for, so a test can work out the same PNG itself; no value
                       // stands for an unknown item.
                       if (index != 0) return std::nullopt;
                       return encodePng(pixels, pixels, std::vector<std::uint32_t>(std::size_t(pixels * pixels)));
                   },
                   [] { return currentScreenPng(); }},
                  0, token, limits),
          client_("127.0.0.1", server_.port()) {
        // An answer that never comes turns into an empty result after ten seconds instead of
        // hanging the test.
        client_.set_read_timeout(10, 0);
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    std::string origin() const { return "http://" + host(); }

    // Sends the page's own origin, so a refusal comes from the path or the body. A test that needs
    // a missing token passes a path without one.
    httplib::Result post(const std::string& body, const std::string& path = "/step?token=" + token) {
        return client_.Post(path, {{"Origin", origin()}}, body, "application/json");
    }

    // Members are built in this order and destroyed in reverse. The callbacks of the watcher, the
    // input and the server refer to members above them, and the client needs the server's port, so
    // moving a line here can leave a callback with something not yet built or already gone.
    HandheldWithDialog handheld_;
    EventFeed feed_;
    StateWatcher watcher_;
    PageInput input_;
    BrowserServer server_;
    httplib::Client client_;
};

// Gives each test a served handheld with the default limits. The connection tests that need other
// limits make a ServedHandheld themselves.
class BrowserServerTest : public ::testing::Test, protected ServedHandheld {};

// A connection of its own, byte by byte, as a browser's or a slow client's.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() { close(); }
    // The destructor closes the descriptor, so a copy would close the same number twice, by then
    // perhaps another connection's. Lists of connections therefore hold them by unique_ptr.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // The server may have closed the connection already, as the trickling test expects it to.
    // MSG_NOSIGNAL keeps such a send from ending the process with SIGPIPE, and the result is
    // ignored for the same reason.
    void send(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    // Setting fd_ to -1 makes a second call harmless, so a test can close early and the destructor
    // still runs.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Reads until `wanted` has come, the server closes, or `limit` passes; true when `wanted`
    // came (an empty `wanted`: when the server closed).
    bool readUntil(const std::string& wanted, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // Looked at before each read, so text that came together with the server's close is
            // found before the close is seen. received_ also keeps what earlier calls read, and
            // wanted text that is already there returns at once.
            if (!wanted.empty() && received_.find(wanted) != std::string::npos) return true;
            pollfd watched{fd_, POLLIN, 0};
            // Waiting at most 50 ms at a time brings the loop back to its time limit even when
            // nothing arrives.
            if (::poll(&watched, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset. Both end the
            // wait, as a success if the close was what the caller waited for.
            if (got <= 0) return wanted.empty();
            received_.append(buffer, std::size_t(got));
        }
        // The last read may have brought the text just as the time ran out. For an empty wanted,
        // getting here means that the connection is still open.
        return !wanted.empty() && received_.find(wanted) != std::string::npos;
    }
    const std::string& received() const { return received_; }

private:
    int fd_;
    bool connected_ = false;
    std::string received_;
};

// The Host header has to name the loopback address and port or the access policy refuses the
// request. A GET needs no origin.
std::string eventsRequest(int port) {
    return "GET /events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

}  // namespace

// The paths cover the page, its files, the stream, the icons and the screen, then a token wrong in
// its last digit and an empty one. The step is sent with the right origin, so the missing token
// alone explains its 403.
TEST_F(BrowserServerTest, RefusesEveryRequestWithoutTheRunsToken) {
    for (const char* path : {"/", "/page/handheld.js", "/page/handheld.css", "/events", "/item-icon/0.png", "/screen.png",
                             "/?token=00112233445566778899aabbccddeefe", "/events?token="}) {
        const auto response = client_.Get(path);
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, 403) << path;
    }
    const auto step = post(R"({"step":["command","3038"]})", "/step");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->status, 403);
    // Command 3038 leads to the text "bound" in control 1017. After a wait the text is still
    // "ready", so the refused step never reached the dialog.
    ASSERT_TRUE(handheld_.run("wait\nexpect text 1017 ready\n")) << "a refused step changes nothing";
}

TEST_F(BrowserServerTest, RefusesAnotherHostAndChangesFromAnotherOrigin) {
    // The token is right and the connection does go to the loopback address; the Host header alone
    // is foreign.
    const auto rebound = client_.Get("/?token=" + token, {{"Host", "attacker.example:" + std::to_string(server_.port())}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    // One request has no Origin at all, the other a foreign one. They are sent through client_
    // because post() would add the right origin.
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Origin", "http://attacker.example"}}}) {
        const auto step = client_.Post("/step?token=" + token, headers, R"({"step":["command","3038"]})", "application/json");
        ASSERT_TRUE(step);
        EXPECT_EQ(step->status, 403);
    }
    ASSERT_TRUE(handheld_.run("wait\nexpect text 1017 ready\n"));
    const auto page = client_.Get("/?token=" + token);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The server puts the token in place of the page's placeholder, so the page can send it with
    // its own requests. Since the body then holds the token, no-store keeps it out of the
    // browser's cache.
    EXPECT_NE(page->body.find("content=\"" + token + "\""), std::string::npos) << "the page knows its token";
    EXPECT_EQ(page->body.find("{{TOKEN}}"), std::string::npos);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
}

// The steps build on each other: the text typed into 1013 is what command 3038 binds with, and
// 1017 shows the result. held tells whether the step succeeded.
TEST_F(BrowserServerTest, PageStepsGoThroughTheScriptInterpreterOneAtATime) {
    const auto typed = post(R"({"step":["type","1013","4711"]})");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->status, 200) << typed->body;
    EXPECT_EQ(nlohmann::json::parse(typed->body)["held"], true);
    const auto bound = post(R"({"step":["command","3038"]})");
    ASSERT_TRUE(bound);
    EXPECT_EQ(nlohmann::json::parse(bound->body)["held"], true);
    ASSERT_TRUE(handheld_.run("wait\nexpect text 1017 bound\n"));
    // The edit holds the real digits, while the event stream shows them masked.
    EXPECT_EQ(handheld_.text(HandheldWithDialog::password), u"4711");

    // A step that cannot be taken fails as in a script, without saying what was typed.
    const auto missing = post(R"({"step":["type","1099","8642"]})");
    ASSERT_TRUE(missing);
    // A step that was understood but failed is answered with held set to false. The requests in
    // the table below are not accepted as steps and get status 400.
    EXPECT_EQ(nlohmann::json::parse(missing->body)["held"], false) << missing->body;
    const bool echoed = missing->body.find("8642") != std::string::npos;
    EXPECT_FALSE(echoed) << "the answer repeats typed text";

    struct Case {
        const char* body;
        const char* why;
    };
    // The first four are refused for the kind of step, whatever their arguments, because the page
    // may take fewer steps than a script. The rest fail on their form or argument.
    for (const Case& c : {Case{R"({"step":["world","other.json"]})", "a step that loads files"},
                          Case{R"({"step":["expect","pin","00:12:ab:34:cd:56","0000"]})", "a step that reads the stack"},
                          Case{R"({"step":["reg","import","bindings.reg"]})", "a two-word step of scripts alone"},
                          Case{R"({"step":["show"]})", "a step that prints the screen"},
                          Case{R"({"step":["tap"]})", "a step without its argument"},
                          Case{R"({"step":["tap","many"]})", "a bad argument"},
                          Case{R"({"step":[]})", "no step"}, Case{R"({"step":"tap 1"})", "a step not a list"},
                          Case{R"(not json)", "not JSON"}}) {
        const auto refused = post(c.body);
        ASSERT_TRUE(refused) << c.why;
        EXPECT_EQ(refused->status, 400) << c.why << ": " << refused->body;
    }
}

// Get() blocks for as long as the stream runs, so a second thread reads it while this one sends
// the steps.
TEST_F(BrowserServerTest, TheEventStreamFollowsTheScreenWithoutATypedPin) {
    std::promise<void> sawBound;
    std::atomic<bool> pinSeen = false;
    // Belongs to the reader until reader.wait() has returned; only then does the test look at it
    // without a lock.
    std::string stream;
    auto reader = std::async(std::launch::async, [&] {
        bool done = false;
        httplib::Client events("127.0.0.1", server_.port());
        events.set_read_timeout(10, 0);
        events.Get("/events?token=" + token, [&](const char* data, std::size_t size) {
            // The pieces are joined before searching, because "4711" or the awaited text may be
            // split between two of them.
            stream.append(data, size);
            if (stream.find("4711") != std::string::npos) pinSeen = true;
            if (!done && stream.find(R"("text":"bound")") != std::string::npos) {
                // Setting a promise twice throws, so done guards it. Returning false makes httplib
                // end the request, which lets the reader finish.
                done = true;
                sawBound.set_value();
                return false;
            }
            return true;
        });
    });
    // Gives the stream time to open, so that the steps arrive as changes and not already within
    // its first state.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(post(R"({"step":["type","1013","4711"]})"));
    ASSERT_TRUE(post(R"({"step":["command","3038"]})"));
    ASSERT_EQ(sawBound.get_future().wait_for(10s), std::future_status::ready) << "the stream did not show the change";
    reader.wait();
    // Equal positions mean that the first event of any kind is a state event.
    EXPECT_EQ(stream.find("event: "), stream.find("event: state")) << "a page starts with the screen";
    EXPECT_FALSE(pinSeen) << "the typed PIN went into the event stream";
    // Four characters were typed, so four asterisks are expected.
    EXPECT_NE(stream.find(R"("text":"****")"), std::string::npos) << "the edit shows masked";
}

TEST_F(BrowserServerTest, ServesTheScreenAsTheHandheldDrawsItAfresh) {
    // ASSERT macros need a function that returns nothing, so this lambda uses EXPECT and returns
    // an empty text on failure, which then fails the comparison too. The size is taken from the
    // decoded picture.
    const auto size = [this] {
        const auto picture = client_.Get("/screen.png?token=" + token);
        EXPECT_TRUE(picture && picture->status == 200);
        if (!picture || picture->status != 200) return std::string();
        EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(picture->get_header_value("Cache-Control"), "no-store");
        const auto decoded = decodePng(picture->body);
        return std::to_string(decoded.width) + "x" + std::to_string(decoded.height);
    };
    EXPECT_EQ(size(), "240x320");
    const auto turned = post(R"({"step":["rotate"]})");
    ASSERT_TRUE(turned);
    ASSERT_EQ(turned->status, 200) << turned->body;
    EXPECT_EQ(size(), "320x240") << "each request draws the screen as it is now";
}

TEST_F(BrowserServerTest, ServesTheControlPanelsItemIconsAsPng) {
    const auto icon = client_.Get("/item-icon/0.png?size=64&token=" + token);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/png");
    // The same bytes that the fixture's icon source gives for 64 pixels: the size in the query
    // reaches the source, and the PNG is passed on unchanged.
    EXPECT_EQ(icon->body, encodePng(64, 64, std::vector<std::uint32_t>(64 * 64)));
    struct Case {
        const char* path;
        int status;
    };
    // An item that does not exist is 404, while a size of 0 or 257 or a number too long to hold is
    // 400. The long number must be answered like any bad input and not end in an exception.
    for (const Case& c : {Case{"/item-icon/1.png", 404}, Case{"/item-icon/0.png?size=0", 400},
                          Case{"/item-icon/0.png?size=257", 400}, Case{"/item-icon/99999999999999999999999.png", 400},
                          Case{"/page/../index.html", 404}}) {
        // The token is joined with ? or & depending on the path, because without it each of these
        // would be 403 and tell nothing about the path.
        const std::string path = std::string(c.path) + (std::string(c.path).find('?') == std::string::npos ? "?" : "&") +
                                 "token=" + token;
        const auto response = client_.Get(path);
        ASSERT_TRUE(response) << c.path;
        EXPECT_EQ(response->status, c.status) << c.path;
    }
}

// Many tabs and a browser's idle or slow connections leave the page answered: event streams do
// not take every worker, and a connection that does not send its headers in time is closed.
TEST(BrowserServerConnections, AnswersThePageBesideTwoDozenStreamsAndIdleOrTricklingConnections) {
    ServerLimits limits;
    // Half a second keeps the test short and leaves ample room within the 3 s allowed for each
    // close below.
    limits.connections.headerTimeout = 500ms;
    ServedHandheld served(limits);
    const int port = served.server_.port();
    std::vector<std::unique_ptr<RawConnection>> streams, idle, trickling;
    for (int i = 0; i < 24; ++i) {
        streams.push_back(std::make_unique<RawConnection>(port));
        streams.back()->send(eventsRequest(port));
    }
    // The streams are opened first and all stay open. Each has to bring its first state, so none
    // may wait for another to end and free a worker.
    for (auto& stream : streams) ASSERT_TRUE(stream->readUntil("event: state", 5s)) << stream->received();
    // Idle connections send nothing. Trickling ones send a request line and then never the blank
    // line that ends the headers.
    for (int i = 0; i < 20; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port));
        trickling.push_back(std::make_unique<RawConnection>(port));
        trickling.back()->send("GET /?token=" + token + " HTTP/1.1\r\n");
    }
    std::atomic<bool> stop = false;
    auto trickle = std::async(std::launch::async, [&] {
        // A byte every 100 ms is well within the 500 ms limit, so a timeout that starts again with
        // each byte would never fire. The time for the headers has to be counted as a whole. 40
        // beats last about 4 s, longer than the wait for a close.
        for (int beat = 0; beat < 40 && !stop; ++beat) {
            for (auto& connection : trickling) connection->send("X");
            std::this_thread::sleep_for(100ms);
        }
    });
    // Asked while 24 streams are open and 40 other connections have been started beside them.
    const auto page = served.client_.Get("/?token=" + token);
    ASSERT_TRUE(page) << "the page was not answered";
    EXPECT_EQ(page->status, 200);
    for (auto& connection : idle) EXPECT_TRUE(connection->readUntil("", 3s)) << "an idle connection stays open";
    for (auto& connection : trickling)
        EXPECT_TRUE(connection->readUntil("", 3s)) << "a trickling connection stays open";
    stop = true;
    // The sender uses the connections in trickling, so it has to finish before they are destroyed.
    trickle.wait();
}

TEST(BrowserServerConnections, LimitsTheStreamsOfAClientAndTakesBackThoseOfClosedPages) {
    ServerLimits limits;
    // All connections here come from the loopback address, so they count as one client and share
    // the two places.
    limits.streamsPerClient = 2;
    ServedHandheld served(limits);
    const int port = served.server_.port();
    RawConnection first(port), second(port), third(port);
    for (RawConnection* connection : {&first, &second}) {
        connection->send(eventsRequest(port));
        // Waiting for the first state makes sure that both places are taken before the third asks.
        ASSERT_TRUE(connection->readUntil("event: state", 5s));
    }
    third.send(eventsRequest(port));
    ASSERT_TRUE(third.readUntil("\r\n\r\n", 5s));
    // rfind from position 0 matches at the very start alone, so this tests the status line.
    EXPECT_EQ(third.received().rfind("HTTP/1.1 503", 0), 0u) << third.received();

    // A page closed: its stream is given back within moments, and a new page has one.
    first.close();
    bool admitted = false;
    // The server notices a closed page after some delay, hence the repeated attempts. Each attempt
    // closes its connection before the next begins, and second keeps its place throughout, so an
    // admitted attempt has the place that first gave back.
    for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
        RawConnection again(port);
        again.send(eventsRequest(port));
        admitted = again.readUntil("event: state", 2s);
        if (!admitted) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(admitted) << "the closed page's stream was not given back";
}

TEST(BrowserServerConnections, AStreamEndsAfterItsLifetimeAndEveryStreamHearsTheRunEnd) {
    ServerLimits limits;
    limits.streamLifetime = 300ms;
    // Held by pointer so that it can be destroyed in the middle of the test, before the second
    // handheld is made.
    auto served = std::make_unique<ServedHandheld>(limits);
    const int port = served->server_.port();
    RawConnection shortLived(port);
    shortLived.send(eventsRequest(port));
    ASSERT_TRUE(shortLived.readUntil("event: state", 5s));
    // A chunk of length zero ends a chunked HTTP/1.1 body, so the stream was finished properly and
    // not just cut off.
    EXPECT_TRUE(shortLived.readUntil("\r\n0\r\n\r\n", 3s)) << "the stream did not end: " << shortLived.received();
    EXPECT_EQ(shortLived.received().find("event: ended"), std::string::npos) << "a stream's end is not the run's";

    served.reset();  // one handheld to a process
    ServedHandheld running;
    const int runningPort = running.server_.port();
    RawConnection page(runningPort);
    page.send(eventsRequest(runningPort));
    ASSERT_TRUE(page.readUntil("event: state", 5s));
    // Stopping has to send the last event to open streams before it closes them, or a page could
    // not tell the end of the run from a lost connection.
    running.server_.stop();
    EXPECT_TRUE(page.readUntil("event: ended", 3s)) << page.received().substr(page.received().size() > 300 ? page.received().size() - 300 : 0);
}

// A kept-alive request is answered at once: every connection the server accepts has Nagle's
// delay off. The server's end of the connection is found among this process's sockets.
TEST(BrowserServerConnections, EveryConnectionHasNoDelay) {
    ServedHandheld served;
    const int port = served.server_.port();
    RawConnection connection(port);
    const std::string request = "GET /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    connection.send(request);
    // Once the whole page has arrived, the server has certainly accepted the connection. The
    // request does not ask for a close, so under HTTP/1.1 the server's end stays open to be looked
    // up.
    ASSERT_TRUE(connection.readUntil("</html>", 5s));
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    // The port chosen for this end of the connection is what the server's socket reports as the
    // port of its peer.
    ASSERT_EQ(::getsockname(connection.fd(), reinterpret_cast<sockaddr*>(&mine), &length), 0);
    int found = 0;
    // Server and client share this process, so Linux lists both ends here, along with files and
    // other sockets.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        // getpeername fails for whatever is not a connected socket, and that is tested first
        // because peer holds nothing useful then.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET ||
            peer.sin_port != mine.sin_port || fd == connection.fd())
            continue;
        int noDelay = 0;
        socklen_t size = sizeof noDelay;
        ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
        EXPECT_EQ(noDelay, 1) << "the server's end of the connection waits for acknowledgements";
        ++found;
    }
    // Without this count the test would pass even if no socket had been looked at.
    EXPECT_EQ(found, 1) << "the server's end of the connection was not found";
}

// Record, Expect this and Save through the server: what a page asks for, with the bodies it
// may send; the script it downloads holds no typed PIN.
TEST(BrowserServerRecording, RecordsWhatHeldAnswersExpectThisAndServesTheScriptToSave) {
    HandheldWithDialog handheld;
    SessionRecording recording;
    // The recording is handed to the input, which takes the steps, and the server's handlers below
    // use the same one. The two callbacks left empty are not needed here, as no watcher runs.
    PageInput input(handheld.session(), {}, {}, &recording);
    EventFeed feed;
    // The two empty handlers are those for icons and the screen picture, which this test does not
    // ask for. The last three switch the recording, add an expectation for a point on the screen,
    // and give the script.
    BrowserServer server(feed,
                         {[&input](const std::vector<std::string>& tokens) { return input.run(tokens); },
                          {},
                          {},
                          [&recording](bool on) {
                              recording.switchOn(on);
                              return recording.summary();
                          },
                          [&input](int x, int y) { return input.expectAt(x, y); },
                          [&recording] { return recording.text(); }},
                         0, token);
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(10, 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    const auto post = [&](const std::string& path, const std::string& body) {
        return client.Post(path + "?token=" + token, {{"Origin", origin}}, body, "application/json");
    };

    // Nothing is being recorded yet, so there is nowhere to put the expectation, and the answer
    // says what to do first.
    const auto early = post("/expect", R"({"at":[10,10]})");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 400);
    EXPECT_NE(early->body.find("switch Record on first"), std::string::npos) << early->body;
    const auto on = post("/record", R"({"on":true})");
    ASSERT_TRUE(on);
    EXPECT_EQ(nlohmann::json::parse(on->body), (nlohmann::json{{"on", true}, {"steps", 1}})) << "boot alone";

    // A step that held goes in; one that did not, not.
    ASSERT_EQ(nlohmann::json::parse(post("/step", R"({"step":["type","1013","4711"]})")->body)["held"], true);
    // The step is refused by the dialog, not by the server, so it is answered as a failed step and
    // must be missing from the script.
    ASSERT_EQ(nlohmann::json::parse(post("/step", R"({"step":["type","1099","5"]})")->body)["held"], false);
    // Run on the handheld itself and not through the server, so that the dialog has settled before
    // its picture is read.
    ASSERT_TRUE(handheld.run("wait\n"));
    const auto screen = pelmora::emu::window::screenSnapshot();
    nlohmann::json check;
    // Finds the check box's place in the snapshot, so the test does not depend on the layout. A
    // window without children gives an empty list, and check stays null if the control is not
    // found.
    for (const auto& window : screen["windows"])
        for (const auto& child : window.value("children", nlohmann::json::array()))
            if (child["id"] == HandheldWithDialog::check) check = child["rect"];
    ASSERT_FALSE(check.is_null()) << screen.dump();
    // Two pixels in from the corner, so that the point lies inside the control and not on its
    // edge.
    const auto expected = post("/expect", nlohmann::json{{"at", {check["x"].get<int>() + 2, check["y"].get<int>() + 2}}}.dump());
    ASSERT_TRUE(expected);
    EXPECT_EQ(nlohmann::json::parse(expected->body)["steps"][1], "expect unchecked 1003") << expected->body;

    struct Case {
        const char* path;
        const char* body;
    };
    // Wrong or missing types, a body that is not JSON, and points with one number, a negative one,
    // a fraction or a value too large; the last body is a list and not an object.
    for (const Case& c : {Case{"/record", R"({"on":"yes"})"}, Case{"/record", R"({})"}, Case{"/record", "on"},
                          Case{"/expect", R"({"at":[1]})"}, Case{"/expect", R"({"at":[-1,5]})"},
                          Case{"/expect", R"({"at":[1.5,5]})"}, Case{"/expect", R"({"at":[70000,5]})"},
                          Case{"/expect", R"([1,2])"}}) {
        const auto refused = post(c.path, c.body);
        ASSERT_TRUE(refused) << c.path << " " << c.body;
        EXPECT_EQ(refused->status, 400) << c.path << " " << c.body << ": " << refused->body;
    }
    // The token is right, so the 403 is owed to the origin. The body asks to switch off, which is
    // why the recording still being on shows that nothing was done.
    const auto foreign = client.Post("/record?token=" + token, {{"Origin", "http://example.test"}}, R"({"on":false})",
                                     "application/json");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403) << "a change from another origin";
    EXPECT_TRUE(recording.on());

    const auto saved = client.Get("/recording?token=" + token);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200);
    EXPECT_EQ(saved->get_header_value("Content-Disposition"), "attachment; filename=\"session.script\"");
    EXPECT_EQ(saved->body, recording.text());
    // The typed PIN appears as a variable to be filled in when the script runs, and the
    // expectation follows the step it was asked after.
    EXPECT_NE(saved->body.find("\ntype 1013 ${PELMORA_PIN1}\nwait\nexpect text 1003 Remember\n"), std::string::npos)
        << saved->body;
    EXPECT_EQ(saved->body.find("4711"), std::string::npos);
    EXPECT_EQ(saved->body.find("1099"), std::string::npos) << "a step that did not hold";
    // Stops the server while the input and the recording that its handlers refer to still exist.
    server.stop();
}
