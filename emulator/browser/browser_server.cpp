/*
 * Serves the browser view over HTTP. The constructor binds the port, builds the access policy on
 * it, sets the routes and only then starts the listening thread. Each routed request has passed
 * checkAccess, and is answered from the page's assets, the event feed or the callbacks in
 * handlers_, which run on the server's worker threads. Open event streams are counted by client in
 * streams_ under streamsMutex_; stop closes the feed, gives those streams time to end, then stops
 * the server and joins the thread.
 */
#include "browser_server.h"

#include <httplib.h>
#include <stdexcept>

#include "page_assets.h"
#include "page_input.h"

namespace pelmora::emu::browser {

namespace {

constexpr const char* loopback = "127.0.0.1";
constexpr const char* tokenHeader = "X-Pelmora-Token";
// How often a quiet event stream looks whether its page is still there.
constexpr std::chrono::seconds streamLook{1};

RequestFacts factsOf(const httplib::Request& request) {
    RequestFacts facts;
    facts.method = request.method;
    facts.host = request.get_header_value("Host");
    if (request.has_header("Origin")) facts.origin = request.get_header_value("Origin");
    // A token in the query wins over the header even when it is wrong or empty; the header is then
    // not looked at.
    facts.token = request.has_param("token") ? request.get_param_value("token")
                                              : request.get_header_value(tokenHeader);
    return facts;
}

void refuse(httplib::Response& response, int status, const std::string& why) {
    response.status = status;
    response.set_content(why + "\n", "text/plain; charset=utf-8");
}

// A whole number of at most 20 digits that fits 64 bits, else nothing.
std::optional<std::uint64_t> number(const std::string& text) {
    // Only digits may pass, since stoull also takes leading spaces and signs and would turn -1
    // into the largest value.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    try {
        // Twenty digits can still be too many: 18446744073709551615 fits, while
        // 99999999999999999999 throws and gives nothing.
        return std::stoull(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

BrowserServer::BrowserServer(EventFeed& feed, Handlers handlers, int port, std::string token, ServerLimits limits)
    : feed_(feed), handlers_(std::move(handlers)), limits_(limits),
      server_(std::make_unique<ConnectionServer>(limits.connections)) {
    if (port < 0 || port > 65535) throw std::runtime_error("the port must be from 0 to 65535");
    int bound = port;
    if (port == 0)
        bound = server_->bind_to_any_port(loopback);
    else if (!server_->bind_to_port(loopback, port))
        bound = -1;
    if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    // Needs the socket that the bind above has made.
    server_->widenBacklog();
    // The policy gets the bound port, not the one asked for: with port 0 the system chooses, and
    // the Host header of a request carries the chosen number. It must exist before the thread
    // starts, since the handlers use it.
    policy_ = std::make_unique<AccessPolicy>(std::move(token), bound);
    route();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Stopping a server that has not begun to listen would not stop it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

BrowserServer::~BrowserServer() { stop(); }

std::string BrowserServer::address() const {
    return policy_->origin() + "/?token=" + policy_->token();
}

void BrowserServer::stop() {
    // Closing the feed is what ends the streams: next then gives no value, and streamEvents
    // answers that with the "ended" event.
    feed_.close();
    {
        // Each open stream tells its page that the run has ended before the server goes.
        std::unique_lock lock(streamsMutex_);
        // releaseStream wakes this wait whenever a stream ends. A page that takes nothing more can
        // hold it up for two seconds at most.
        streamsEnded_.wait_for(lock, std::chrono::seconds(2), [this] { return streams_.empty(); });
    }
    server_->stop();
    // After an explicit stop the destructor comes here again and finds the thread already joined.
    if (thread_.joinable()) thread_.join();
}

void BrowserServer::route() {
    checkAccess();
    addSafetyHeaders();
    servePage();
    servePageFiles();
    serveEvents();
    serveSteps();
    serveItemIcons();
    serveScreenPicture();
    serveRecording();
}

void BrowserServer::checkAccess() {
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        const std::string why = policy_->refusal(factsOf(request));
        // Unhandled lets the library go on to the routes. A refused request never reaches them, so
        // an unknown path without the token gives 403 and not 404.
        if (why.empty()) return httplib::Server::HandlerResponse::Unhandled;
        refuse(response, 403, why);
        return httplib::Server::HandlerResponse::Handled;
    });
}

void BrowserServer::addSafetyHeaders() {
    server_->set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("X-Frame-Options", "DENY");
        // The page's address has the token in its query, and a Referer header would carry it along
        // to wherever a link leads.
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
    });
}

// The page, with this run's token in it: the page names its files and requests with it.
void BrowserServer::servePage() {
    server_->Get("/", [this](const httplib::Request&, httplib::Response& response) {
        const auto page = pageAsset("index.html");
        // The token goes into a copy, so the asset keeps its placeholders for the next request.
        std::string html(page->body);
        // The placeholder is 9 characters long, and all its occurrences are replaced, not just the
        // first.
        for (auto at = html.find("{{TOKEN}}"); at != std::string::npos; at = html.find("{{TOKEN}}", at))
            html.replace(at, 9, policy_->token());
        response.set_content(html, page->contentType);
    });
}

void BrowserServer::servePageFiles() {
    // The pattern allows one name and one extension with no slash between them, so app.js matches
    // but lib/app.js and app.min.js do not.
    server_->Get(R"(/page/([a-z0-9_-]+\.[a-z]+))", [](const httplib::Request& request, httplib::Response& response) {
        const auto asset = pageAsset(request.matches[1]);
        // The raw index.html still has its placeholders; it is served at "/" with the token filled
        // in.
        if (!asset || request.matches[1] == "index.html") return refuse(response, 404, "no such file");
        response.set_content(std::string(asset->body), asset->contentType);
    });
}

void BrowserServer::serveEvents() {
    server_->Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
        streamEvents(request, response);
    });
}

bool BrowserServer::admitStream(const std::string& client) {
    std::lock_guard lock(streamsMutex_);
    // A client's first stream makes its entry, starting at 0. With a limit of 32 the count stops
    // at 32 and the next stream is refused.
    auto& open = streams_[client];
    if (open >= limits_.streamsPerClient) return false;
    ++open;
    return true;
}

void BrowserServer::releaseStream(const std::string& client) {
    std::lock_guard lock(streamsMutex_);
    // The entry goes with its last stream, because stop waits for the map to be empty, not for
    // counts of 0.
    if (auto found = streams_.find(client); found != streams_.end() && --found->second == 0) streams_.erase(found);
    streamsEnded_.notify_all();
}

// One page's stream: the latest state first, then every change, until the page goes, the
// stream's lifetime is over (the page opens another), or the run ends (the page is told).
void BrowserServer::streamEvents(const httplib::Request& request, httplib::Response& response) {
    const std::string client = request.remote_addr;
    // The place is taken before the provider is set. A refused stream returns here without a
    // releaser, so it gives back no place it never had.
    if (!admitStream(client)) return refuse(response, 503, "too many event streams are open from this address");
    struct Stream {
        std::uint64_t cursor = 0;
        bool started = false;
        std::chrono::steady_clock::time_point ends;
        std::chrono::steady_clock::time_point lastSent;
    };
    // The library calls the provider again and again after this method has returned, so its state
    // is shared with the lambda and does not live on the stack.
    auto stream = std::make_shared<Stream>();
    stream->ends = std::chrono::steady_clock::now() + limits_.streamLifetime;
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
            // False means the page did not take a message; returned from the provider, it ends the
            // stream. lastSent moves only when the whole list has been written.
            const auto send = [&](const EventFeed::Messages& messages) {
                for (const auto& message : messages)
                    if (!sink.write(message.data(), message.size())) return false;
                stream->lastSent = std::chrono::steady_clock::now();
                return true;
            };
            if (!stream->started) {
                stream->started = true;
                auto messages = feed_.start(stream->cursor);
                // Tells the browser to wait 1000 ms before it connects again, which is how the
                // page gets a new stream after this one's lifetime.
                messages.insert(messages.begin(), "retry: 1000\n\n");
                return send(messages);
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= stream->ends) {
                sink.done();
                return true;
            }
            // With 300 ms of lifetime left the wait is 300 ms, otherwise one second, so the stream
            // ends on time and still notices a page that has gone.
            const auto wait = std::min<std::chrono::steady_clock::duration>(streamLook, stream->ends - now);
            auto next = feed_.next(stream->cursor, std::chrono::duration_cast<std::chrono::milliseconds>(wait));
            if (!next) {
                // The result does not matter, since the stream ends here either way.
                send({eventMessage("ended", "{}")});
                sink.done();
                return true;
            }
            // An empty list means that the wait passed without a change. Returning true without
            // writing makes the library call again. After 15 quiet seconds a comment is sent,
            // which event streams mark with a leading colon and the page's script never sees;
            // sending it starts the quiet time anew.
            if (next->empty()) {
                if (!sink.is_writable()) return false;  // the page has gone
                if (std::chrono::steady_clock::now() - stream->lastSent < limits_.streamKeepAlive) return true;
                next->push_back(": still here\n\n");
            }
            return send(*next);
        },
        [this, client](bool) { releaseStream(client); });
}

void BrowserServer::serveSteps() {
    server_->Post("/step", [this](const httplib::Request& request, httplib::Response& response) {
        try {
            const auto answer = handlers_.step(stepTokens(request.body));
            // Text that is not valid UTF-8 would make dump throw; here its bad bytes are replaced
            // instead.
            response.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                 "application/json");
        } catch (const RefusedInput& refused) {
            response.status = 400;
            response.set_content(nlohmann::json{{"refused", refused.what()}}.dump(), "application/json");
        }
    });
}

// Record on or off, Expect this, and Save: the script comes as a file to keep.
void BrowserServer::serveRecording() {
    const auto answer = [](httplib::Response& response, const nlohmann::json& body) {
        response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
    };
    const auto refusedAnswer = [](httplib::Response& response, const std::string& why) {
        response.status = 400;
        response.set_content(nlohmann::json{{"refused", why}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                             "application/json");
    };
    server_->Post("/record", [this, answer, refusedAnswer](const httplib::Request& request, httplib::Response& response) {
        // Parsing without exceptions gives a discarded value for malformed text, which the check
        // of the body turns into a 400.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        // A callback may be unset, and calling an empty std::function throws.
        if (!handlers_.record) return refusedAnswer(response, "this handheld records nothing");
        if (body.is_discarded() || !body.is_object() || !body.contains("on") || !body["on"].is_boolean())
            return refusedAnswer(response, "the body must be {\"on\": true or false}");
        answer(response, handlers_.record(body["on"].get<bool>()));
    });
    server_->Post("/expect", [this, answer, refusedAnswer](const httplib::Request& request, httplib::Response& response) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!handlers_.expect) return refusedAnswer(response, "this handheld records nothing");
        // A body that is not an object takes the end iterator, so the next check refuses it like
        // one without "at".
        const auto at = body.is_object() ? body.find("at") : body.end();
        // The size is tested before the elements are read. Fractions such as 1.5 are no integers
        // and are refused, and the range makes the later narrowing to int exact.
        if (at == body.end() || !at->is_array() || at->size() != 2 || !(*at)[0].is_number_integer() ||
            !(*at)[1].is_number_integer() || (*at)[0].get<long long>() < 0 || (*at)[1].get<long long>() < 0 ||
            (*at)[0].get<long long>() > 65535 || (*at)[1].get<long long>() > 65535)
            return refusedAnswer(response, "the body must be {\"at\": [x, y]} in pixels of the screen");
        try {
            answer(response, handlers_.expect((*at)[0].get<int>(), (*at)[1].get<int>()));
        } catch (const RefusedInput& refused) {
            refusedAnswer(response, refused.what());
        }
    });
    server_->Get("/recording", [this](const httplib::Request&, httplib::Response& response) {
        if (!handlers_.recording) return refuse(response, 404, "this handheld records nothing");
        // Makes the browser save the script as a file instead of showing it.
        response.set_header("Content-Disposition", "attachment; filename=\"session.script\"");
        response.set_content(handlers_.recording(), "text/plain; charset=utf-8");
    });
}

void BrowserServer::serveItemIcons() {
    server_->Get(R"(/item-icon/([0-9]+)\.png)", [this](const httplib::Request& request, httplib::Response& response) {
        const auto index = number(request.matches[1]);
        // Only a missing size falls back to 32; one that is present but no number gives nothing
        // and so a 400.
        const auto pixels = request.has_param("size") ? number(request.get_param_value("size")) : 32;
        // The limit of 256 is checked before the size is narrowed to int for the callback.
        if (!index || !pixels || *pixels == 0 || *pixels > 256) return refuse(response, 400, "bad icon request");
        const auto png = handlers_.itemIcon ? handlers_.itemIcon(static_cast<std::size_t>(*index), static_cast<int>(*pixels))
                                            : std::nullopt;
        if (!png) return refuse(response, 404, "no such icon");
        response.set_content(*png, "image/png");
    });
}

// Asked for anew with each change of the screen; never kept by the browser.
void BrowserServer::serveScreenPicture() {
    server_->Get("/screen.png", [this](const httplib::Request&, httplib::Response& response) {
        if (!handlers_.screenPicture) return refuse(response, 404, "no screen");
        response.set_header("Cache-Control", "no-store");
        response.set_content(handlers_.screenPicture(), "image/png");
    });
}

}  // namespace pelmora::emu::browser
