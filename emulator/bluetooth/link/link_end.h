// The remote device's end of an RFCOMM link, as a service behaviour uses it: bytes in, bytes
// out, and whether the link still stands. Every wait ends as soon as the link is dropped.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "link_tap.h"

namespace pelmora::emu::bluetooth::link {

class LinkEnd {
public:
    // `fd` not owned, non-blocking; `tap`, when given, is told every byte each way.
    explicit LinkEnd(int fd, LinkTap* tap = nullptr) : fd_(fd), tap_(tap) {}

    // What arrived, waiting up to `timeout` for the first byte: empty on a time-out, nullopt
    // once the link has ended.
    std::optional<std::string> receive(std::chrono::milliseconds timeout);
    // Waits until every byte is taken; false once the link has ended.
    bool send(std::string_view bytes);
    // Waits until the link ends or `timeout` passes; true when it has ended.
    bool waitForEnd(std::chrono::milliseconds timeout);

    int fd() const { return fd_; }

private:
    int fd_;
    LinkTap* tap_;
};

}  // namespace pelmora::emu::bluetooth::link
