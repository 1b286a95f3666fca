// The HTTP server of the browser view, on 127.0.0.1 only: the page and its files, the event
// stream (server-sent events), the page's input steps, and the control panel's icons as PNG. Every
// request passes the access policy first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access_policy.h"
#include "connection_server.h"
#include "event_feed.h"

namespace httplib {
struct Request;
struct Response;
}

namespace pelmora::emu::browser {

struct ServerLimits {
    ConnectionLimits connections;
    // Event streams one client address may hold open at once; one more is refused (503).
    std::size_t streamsPerClient = 32;
    // An event stream ends after this long and the page opens a new one, so that no stream
    // holds its worker for good.
    std::chrono::milliseconds streamLifetime{std::chrono::minutes(2)};
    // How long a stream may be quiet before it says it is still there.
    std::chrono::milliseconds streamKeepAlive{std::chrono::seconds(15)};
};

class BrowserServer {
public:
    struct Handlers {
        // Runs one input step of the page; throws RefusedInput.
        std::function<nlohmann::json(const std::vector<std::string>& tokens)> step;
        // The icon of the control panel's item `index` as PNG of about `pixels` wide; nothing
        // when there is none.
        std::function<std::optional<std::string>(std::size_t index, int pixels)> itemIcon;
        // The screen as the handheld draws it, as PNG.
        std::function<std::string()> screenPicture;
        // The recording: switched on or off (its summary is the answer), "Expect this" at a
        // point of the screen (throws RefusedInput), and the script so far.
        std::function<nlohmann::json(bool on)> record;
        std::function<nlohmann::json(int x, int y)> expect;
        std::function<std::string()> recording;
    };

    // Listens on 127.0.0.1:port (0: a free port) at once, serving from a thread of its own.
    // Throws std::runtime_error when the port cannot be had.
    BrowserServer(EventFeed& feed, Handlers handlers, int port, std::string token, ServerLimits limits = {});
    ~BrowserServer();
    BrowserServer(const BrowserServer&) = delete;
    BrowserServer& operator=(const BrowserServer&) = delete;

    int port() const { return policy_->port(); }
    // What a person opens: "http://127.0.0.1:PORT/?token=TOKEN".
    std::string address() const;

    // Ends the event streams (each page is told the run has ended) and stops listening; also
    // done by the destructor.
    void stop();

private:
    void route();
    void checkAccess();
    void addSafetyHeaders();
    void servePage();
    void servePageFiles();
    void serveEvents();
    void serveSteps();
    void serveItemIcons();
    void serveScreenPicture();
    void serveRecording();

    void streamEvents(const httplib::Request& request, httplib::Response& response);
    // Counts a stream of `client` in; false when it has as many as it may.
    bool admitStream(const std::string& client);
    void releaseStream(const std::string& client);

    EventFeed& feed_;
    Handlers handlers_;
    ServerLimits limits_;
    std::unique_ptr<ConnectionServer> server_;
    std::unique_ptr<AccessPolicy> policy_;
    std::mutex streamsMutex_;
    std::map<std::string, std::size_t> streams_;  // open event streams by client address
    std::condition_variable streamsEnded_;
    std::thread thread_;
};

}  // namespace pelmora::emu::browser
