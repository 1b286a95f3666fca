// Tells when a host program opens a pseudo-terminal's slave. The kernel reports the open of the
// device node at once; the master's hang-up state, checked again at every wake-up and at least
// every tenth of a second, covers an open that slipped in before the watch began.
#pragma once

#include "pseudo_terminal.h"

namespace pelmora::emu::devices {

class OpenWatch {
public:
    explicit OpenWatch(const PseudoTerminal& terminal);  // throws TerminalError
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Waits until the slave has been opened since the last wait (it may be closed again by
    // then, with what was written still waiting in the master) or `stop` becomes readable.
    // True for an open.
    bool wait(int stop);

private:
    bool takeOpenEvents();

    const PseudoTerminal& terminal_;
    int inotify_ = -1;
};

}  // namespace pelmora::emu::devices
