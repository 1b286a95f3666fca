/*
 * Lets one process at a time power on a device root, through an fcntl write lock on a file inside
 * it. The constructor either gets the lock or throws RootError naming the holder as well as it
 * can. The lock lives as long as the open descriptor, which the object keeps until it is
 * destroyed.
 */
#include "power_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace pelmora::emu {

namespace {

// "1234 (pelmora run)", from the command line of the process where it can be read.
std::string describeProcess(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string shown;
    for (char c : line) {
        // Arguments are separated by NUL bytes: "/usr/bin/pelmora", "run" ends up as "pelmora
        // run".
        if (c == '\0') c = ' ';
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        shown += c;
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    // The search starts at the first space and goes backwards, so slashes in later arguments are
    // left alone.
    if (const auto slash = shown.rfind('/', shown.find(' ')); slash != std::string::npos)
        shown.erase(0, slash + 1);
    return std::to_string(pid) + (shown.empty() ? "" : " (" + shown + ")");
}

// The holder as written into the file, for when the lock cannot say (another pid namespace).
pid_t writtenHolder(int fd) {
    // The zeroed last byte is not read into, so the text stays terminated for atoi.
    char text[16] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    return got > 0 ? pid_t(std::atoi(text)) : 0;
}

}  // namespace

PowerLock::PowerLock(const DeviceRoot& root) {
    const std::string file = root.powerLock().string();
    // POSIX drops a process's fcntl locks on a file when it closes any descriptor of it, so
    // nothing else in this process may open and close this file.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw RootError("cannot lock the device root " + root.folder().string() + ": " +
                        std::strerror(errno));
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_SETLK, &whole) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        // Emptied first, or writing 99 over 12345 would leave old digits behind.
        if (::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
            // The number is only a courtesy to the next command; the lock holds without it.
        }
        return;
    }
    const int cause = errno;
    pid_t holder = 0;
    if (cause == EACCES || cause == EAGAIN) {
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        // F_UNLCK means the holder let go in the meantime.
        if (::fcntl(fd_, F_GETLK, &query) == 0 && query.l_type != F_UNLCK) holder = query.l_pid;
        if (holder <= 0) holder = writtenHolder(fd_);
    }
    ::close(fd_);
    fd_ = -1;
    if (cause != EACCES && cause != EAGAIN)
        throw RootError("cannot lock the device root " + root.folder().string() + ": " +
                        std::strerror(cause));
    throw RootError("the handheld at " + root.folder().string() + " is powered on by " +
                    (holder > 0 ? "process " + describeProcess(holder) : std::string("another process")) +
                    "; one command at a time may power it on");
}

PowerLock::~PowerLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace pelmora::emu
