// Tells when a host program opens a pseudo-terminal's slave: the master reports a hang-up for
// as long as nobody has the slave open, so the watch looks at that state every few
// milliseconds. (A watch on the device node would be told at once, but ending one costs the
// kernel tens of milliseconds, which every deregistration would pay.)
#pragma once

#include "pseudo_terminal.h"

namespace pelmora::emu::devices {

class OpenWatch {
public:
    explicit OpenWatch(const PseudoTerminal& terminal) : terminal_(terminal) {}

    // Waits until a program has the slave open, or has written to it and closed it again, or
    // `stop` becomes readable. True for an open.
    bool wait(int stop) const;

private:
    const PseudoTerminal& terminal_;
};

}  // namespace pelmora::emu::devices
