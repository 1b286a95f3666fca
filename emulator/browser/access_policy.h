// Who may use the browser view: a page served on the loopback address, opened with this run's
// token. Every request names the token; the Host header must name the address and port the
// server listens on (so that a rebinding name cannot reach it); requests that change anything
// must come from the page's own origin.
#pragma once

#include <optional>
#include <string>

namespace pelmora::emu::browser {

struct RequestFacts {
    std::string method;  // "GET", "POST", ...
    std::string host;    // the Host header; empty when missing
    std::optional<std::string> origin;  // the Origin header, when sent
    std::string token;   // from the query or the token header; empty when missing
};

class AccessPolicy {
public:
    AccessPolicy(std::string token, int port);

    const std::string& token() const { return token_; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string origin() const;

    // Empty when the request may go on, else why not (for the 403 answer).
    std::string refusal(const RequestFacts& request) const;

private:
    bool hostAllowed(const std::string& host) const;
    bool tokenMatches(const std::string& offered) const;

    std::string token_;
    int port_;
};

// A token of 128 random bits as 32 lowercase hexadecimal digits.
std::string makeRunToken();

}  // namespace pelmora::emu::browser
