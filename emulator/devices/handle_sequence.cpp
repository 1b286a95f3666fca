#include "handle_sequence.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

namespace pelmora::emu::devices {

namespace {

// The mark as written, or 0 when the file is missing or does not hold one.
std::uint32_t readMark(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return 0;
    std::string text;
    std::getline(in, text);
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long long value = std::stoull(text);
    return value >= HandleSequence::first && value < HandleSequence::limit
               ? static_cast<std::uint32_t>(value)
               : 0;
}

// Written beside the file and renamed over it, so the mark is the old or the new, never half.
void writeMark(const std::filesystem::path& file, std::uint32_t mark) {
    const std::string text = std::to_string(mark) + "\n";
    const std::filesystem::path temporary = file.string() + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0)
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
}

// Somewhere in the range, when the mark is lost: unlikely to meet an old handle, though it
// cannot promise it.
std::uint32_t randomStart() {
    if (sodium_init() < 0) return HandleSequence::first;
    const std::uint32_t span = (HandleSequence::limit - HandleSequence::first) / 2;
    return HandleSequence::first + randombytes_uniform(span);
}

}  // namespace

void HandleSequence::startPowerCycle() {
    std::uint32_t mark = 0;
    if (std::filesystem::exists(stateFile_)) {
        mark = readMark(stateFile_);
        if (mark == 0) mark = randomStart();
    } else {
        mark = first;
    }
    reserveBlock(mark);
}

std::uint32_t HandleSequence::next() {
    if (reservedEnd_ == 0) startPowerCycle();
    if (next_ == reservedEnd_) reserveBlock(reservedEnd_);
    return next_++;
}

void HandleSequence::reserveBlock(std::uint32_t from) {
    if (from < first || from > limit - blockSize) from = first;  // wrapped round
    try {
        writeMark(stateFile_, from + blockSize);
    } catch (const std::runtime_error&) {
        // A root that cannot be written to: the handles still differ within this run.
    }
    next_ = from;
    reservedEnd_ = from + blockSize;
}

}  // namespace pelmora::emu::devices
