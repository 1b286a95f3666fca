// A btsnoop file (version 1, UART packets): the form of radio trace that tshark, Wireshark and
// btmon read. Each record is one packet with its direction, its kind and its time.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "hci_packets.h"

namespace pelmora::emu::bluetooth::trace {

class TraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Direction { toController, fromController };

class BtsnoopFile {
public:
    // Creates or empties `file` (mode 0600: the trace holds what the ports carried) and writes
    // the header. Throws TraceError naming the file.
    explicit BtsnoopFile(const std::filesystem::path& file);
    ~BtsnoopFile();
    BtsnoopFile(const BtsnoopFile&) = delete;
    BtsnoopFile& operator=(const BtsnoopFile&) = delete;

    // One record; the packet starts with its UART type, which the file keeps. Flushed at once,
    // so that a reader sees the trace as it grows. Throws TraceError when the write fails.
    void write(Direction direction, const Packet& packet, std::chrono::system_clock::time_point when);

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::FILE* out_ = nullptr;
};

// Microseconds from the start of year 0 to the Unix epoch, as btsnoop counts time.
inline constexpr std::uint64_t btsnoopEpochOffset = 0x00dcddb30f2f8000ull;

}  // namespace pelmora::emu::bluetooth::trace
