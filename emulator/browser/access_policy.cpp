/*
 * Decides whether a request may go on, and makes the token a run is opened with. refusal checks
 * the host, then the token, then the origin of a request that changes state, and returns the first
 * reason that applies. The origin check builds on the host check before it.
 */
#include "access_policy.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <sys/random.h>

namespace pelmora::emu::browser {

namespace {
// The loopback names a page of this server can be opened by.
constexpr std::array loopbackNames{"127.0.0.1", "localhost"};

bool changesState(const std::string& method) {
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}
}  // namespace

AccessPolicy::AccessPolicy(std::string token, int port) : token_(std::move(token)), port_(port) {
    // A request that names no token carries an empty one, which an empty token here would match.
    if (token_.empty()) throw std::invalid_argument("the browser view needs a token");
}

std::string AccessPolicy::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool AccessPolicy::hostAllowed(const std::string& host) const {
    for (const char* name : loopbackNames)
        if (host == std::string(name) + ":" + std::to_string(port_)) return true;
    return false;
}

// Compared in time that does not depend on where the texts differ.
bool AccessPolicy::tokenMatches(const std::string& offered) const {
    // The loop below indexes both texts by one length, so unequal lengths must end here.
    if (offered.size() != token_.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token_.size(); ++i)
        difference |= static_cast<unsigned char>(offered[i] ^ token_[i]);
    return difference == 0;
}

std::string AccessPolicy::refusal(const RequestFacts& request) const {
    if (!hostAllowed(request.host))
        return "the Host header must be 127.0.0.1:" + std::to_string(port_) + " or localhost:" + std::to_string(port_);
    if (!tokenMatches(request.token)) return "this run's token is missing or wrong";
    if (changesState(request.method)) {
        // The page's own origin, under the name it was opened by.
        const std::string expected = "http://" + request.host;
        if (!request.origin || *request.origin != expected) return "changes come only from the page itself";
    }
    return {};
}

std::string makeRunToken() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // A signal may interrupt the call before it gives any bytes; it is simply asked again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error("no random bytes for the run's token");
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (auto byte : bytes) {
        token += digits[byte >> 4];
        token += digits[byte & 15];
    }
    return token;
}

}  // namespace pelmora::emu::browser
