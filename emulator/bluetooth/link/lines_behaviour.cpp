#include "lines_behaviour.h"

namespace pelmora::emu::bluetooth::link {

namespace {
// A request longer than this without a line end is not one the service knows.
constexpr std::size_t longestRequest = 4096;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}
}  // namespace

void LinesBehaviour::serve(LinkEnd& end) {
    using namespace std::chrono_literals;
    if (!end.send(joined(greeting_))) return;
    std::string pending;
    for (;;) {
        auto bytes = end.receive(1000ms);
        if (!bytes) return;
        for (char c : *bytes) {
            if (c != '\r' && c != '\n') {
                if (pending.size() < longestRequest) pending += c;
                continue;
            }
            if (pending.empty()) continue;  // the "\n" of a "\r\n"
            auto answer = answers_.find(pending);
            pending.clear();
            if (answer != answers_.end() && !end.send(joined(answer->second))) return;
        }
    }
}

}  // namespace pelmora::emu::bluetooth::link
