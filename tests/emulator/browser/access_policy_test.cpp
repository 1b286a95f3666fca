// Who the browser view answers: this run's token on every request, the loopback name and port
// in the Host header, and the page's own origin on every request that changes something.
#include <gtest/gtest.h>

#include "emulator/browser/access_policy.h"

using pelmora::emu::browser::AccessPolicy;
using pelmora::emu::browser::makeRunToken;
using pelmora::emu::browser::RequestFacts;

namespace {
// 32 lower-case hex digits, the form that makeRunToken() gives, so the table can cut one digit
// off, add one or change the last.
const std::string token = "0123456789abcdef0123456789abcdef";
}

// refusal() returns the reason as text, and an empty text means admitted. The table compares just
// that, and prints the reason when a row fails.
TEST(AccessPolicy, AdmitsOnlyTheTokenTheLoopbackHostAndThePagesOrigin) {
    const AccessPolicy policy(token, 8123);
    struct Case {
        const char* what;
        RequestFacts request;
        bool admitted;
    };
    const Case cases[] = {
        {"the page", {"GET", "127.0.0.1:8123", std::nullopt, token}, true},
        {"the page by localhost", {"GET", "localhost:8123", std::nullopt, token}, true},
        {"a step from the page", {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", token}, true},
        {"a step from the page by localhost", {"POST", "localhost:8123", "http://localhost:8123", token}, true},
        {"no token", {"GET", "127.0.0.1:8123", std::nullopt, ""}, false},
        {"a wrong token", {"GET", "127.0.0.1:8123", std::nullopt, "0123456789abcdef0123456789abcdee"}, false},
        {"a token's beginning", {"GET", "127.0.0.1:8123", std::nullopt, token.substr(0, 31)}, false},
        {"a token and more", {"GET", "127.0.0.1:8123", std::nullopt, token + "0"}, false},
        {"a rebinding name", {"GET", "attacker.example:8123", std::nullopt, token}, false},
        {"another port", {"GET", "127.0.0.1:8124", std::nullopt, token}, false},
        {"no port", {"GET", "127.0.0.1", std::nullopt, token}, false},
        {"no Host header", {"GET", "", std::nullopt, token}, false},
        {"a step without an origin", {"POST", "127.0.0.1:8123", std::nullopt, token}, false},
        {"a step from another site", {"POST", "127.0.0.1:8123", "http://attacker.example", token}, false},
        {"a step from another port", {"POST", "127.0.0.1:8123", "http://127.0.0.1:9000", token}, false},
        {"a step from an opaque origin", {"POST", "127.0.0.1:8123", "null", token}, false},
        {"a step over the other loopback name", {"POST", "127.0.0.1:8123", "http://localhost:8123", token}, false},
        {"a deletion without an origin", {"DELETE", "127.0.0.1:8123", std::nullopt, token}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy.refusal(c.request).empty(), c.admitted) << c.what << ": " << policy.refusal(c.request);
}

TEST(AccessPolicy, RunTokensAreLongRandomAndNeverEmpty) {
    const std::string first = makeRunToken(), second = makeRunToken();
    // 32 hex digits have room for 128 bits. Two calls in one process must differ, so the token
    // cannot be a value fixed for the process.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);
    // An empty token would equal the one of a request that brings none, so the constructor refuses
    // it.
    EXPECT_THROW(AccessPolicy("", 8123), std::invalid_argument);
}
