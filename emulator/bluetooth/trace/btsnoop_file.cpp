/*
 * Writes HCI packets to a btsnoop file: the constructor lays down the file header and write
 * appends one record a call. Integers in the header and in the records go through putBe32, as the
 * format is big-endian. Each write is flushed, and a failed one throws TraceError with the
 * system's reason.
 */
#include "btsnoop_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmora::emu::bluetooth::trace {

namespace {

constexpr std::uint32_t uartDatalink = 1002;

void putBe32(Packet& to, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(std::uint8_t(value >> shift));
}

std::string systemError() { return std::strerror(errno); }

}  // namespace

BtsnoopFile::BtsnoopFile(const std::filesystem::path& file) : path_(file) {
    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link, so the
    // truncation cannot hit the link's target.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw TraceError("cannot write the trace " + file.string() + ": " + systemError());
    out_ = ::fdopen(fd, "wb");
    if (!out_) {
        ::close(fd);
        throw TraceError("cannot write the trace " + file.string() + ": " + systemError());
    }
    Packet header{'b', 't', 's', 'n', 'o', 'o', 'p', 0};
    putBe32(header, 1);
    putBe32(header, uartDatalink);
    if (std::fwrite(header.data(), 1, header.size(), out_) != header.size() || std::fflush(out_) != 0)
        throw TraceError("cannot write the trace " + file.string() + ": " + systemError());
}

BtsnoopFile::~BtsnoopFile() {
    if (out_) std::fclose(out_);
}

void BtsnoopFile::write(Direction direction, const Packet& packet,
                        std::chrono::system_clock::time_point when) {
    // Bit 0 is the direction and bit 1 marks packets other than ACL data: an event from the
    // controller gives 3, ACL data sent to it gives 0.
    const bool commandOrEvent = !packet.empty() && packet[0] != aclPacket;
    const std::uint32_t flags = (direction == Direction::fromController ? 1u : 0u) | (commandOrEvent ? 2u : 0u);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const std::uint64_t stamp = btsnoopEpochOffset + std::uint64_t(micros);
    Packet record;
    // Original and stored length are the same, as packets are never cut short.
    putBe32(record, std::uint32_t(packet.size()));
    putBe32(record, std::uint32_t(packet.size()));
    putBe32(record, flags);
    putBe32(record, 0);  // no packets dropped
    putBe32(record, std::uint32_t(stamp >> 32));
    putBe32(record, std::uint32_t(stamp));
    // Record header and packet share one buffer and go out in a single fwrite.
    record.insert(record.end(), packet.begin(), packet.end());
    if (std::fwrite(record.data(), 1, record.size(), out_) != record.size() || std::fflush(out_) != 0)
        throw TraceError("cannot write the trace " + path_.string() + ": " + systemError());
}

}  // namespace pelmora::emu::bluetooth::trace
