/*
 * Waits for a host program to open a pseudo-terminal's slave, taking any of three signs: a queued
 * inotify open event, slaveOpen(), or unread bytes in the master. The constructor arms the watch,
 * and wait() goes over the signs, sleeping in poll() between rounds. The terminal is held by
 * reference, so it must outlive the watch.
 */
#include "open_watch.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace pelmora::emu::devices {

namespace {
constexpr int recheckMilliseconds = 100;

bool hasUnreadInput(int master) {
    pollfd entry{master, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}
}  // namespace

OpenWatch::OpenWatch(const PseudoTerminal& terminal)
    : terminal_(terminal), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_ < 0)
        throw TerminalError(std::string("no file watch: ") + std::strerror(errno));
    if (::inotify_add_watch(inotify_, terminal.slavePath().c_str(), IN_OPEN) < 0) {
        // close() may overwrite errno, and the destructor does not run when a constructor throws.
        const int error = errno;
        ::close(inotify_);
        throw TerminalError("cannot watch " + terminal.slavePath().string() + ": " +
                            std::strerror(error));
    }
}

OpenWatch::~OpenWatch() { ::close(inotify_); }

bool OpenWatch::takeOpenEvents() {
    alignas(inotify_event) char events[4096];
    bool opened = false;
    for (;;) {
        const ssize_t size = ::read(inotify_, events, sizeof events);
        // The descriptor is non-blocking, so a drained queue gives -1 here rather than a wait.
        if (size <= 0) return opened;
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_OPEN) opened = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

bool OpenWatch::wait(int stop) {
    for (;;) {
        // Input without an open slave is what a program wrote before it closed again.
        if (takeOpenEvents() || terminal_.slaveOpen() || hasUnreadInput(terminal_.master())) {
            // The events of this open are spent; later ones are later opens.
            takeOpenEvents();
            return true;
        }
        pollfd entries[2] = {{inotify_, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(entries, 2, recheckMilliseconds) < 0 && errno != EINTR) return false;
        // An open found at the top of a round wins over a stop that is readable too.
        if (entries[1].revents) return false;
    }
}

}  // namespace pelmora::emu::devices
