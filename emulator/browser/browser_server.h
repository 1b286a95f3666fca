// The HTTP server of the browser view, on 127.0.0.1 only: the page and its files, the event
// stream (server-sent events), the page's input steps, and the control panel's icons as PNG. Every
// request passes the access policy first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access_policy.h"
#include "event_feed.h"

namespace httplib {
class Server;
}

namespace pelmora::emu::browser {

class BrowserServer {
public:
    struct Handlers {
        // Runs one input step of the page; throws RefusedInput.
        std::function<nlohmann::json(const std::vector<std::string>& tokens)> step;
        // The icon of the control panel's item `index` as PNG of about `pixels` wide; nothing
        // when there is none.
        std::function<std::optional<std::string>(std::size_t index, int pixels)> itemIcon;
    };

    // Listens on 127.0.0.1:port (0: a free port) at once, serving from a thread of its own.
    // Throws std::runtime_error when the port cannot be had.
    BrowserServer(EventFeed& feed, Handlers handlers, int port, std::string token);
    ~BrowserServer();
    BrowserServer(const BrowserServer&) = delete;
    BrowserServer& operator=(const BrowserServer&) = delete;

    int port() const { return policy_->port(); }
    // What a person opens: "http://127.0.0.1:PORT/?token=TOKEN".
    std::string address() const;

    // Ends the event streams and stops listening; also done by the destructor.
    void stop();

private:
    void route();

    EventFeed& feed_;
    Handlers handlers_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<AccessPolicy> policy_;
    std::thread thread_;
};

}  // namespace pelmora::emu::browser
