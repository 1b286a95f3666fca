// Moves bytes both ways between a pseudo-terminal's master and the handheld's end of an RFCOMM
// link, in order, with nothing lost, until one side ends or the port is stopped. Each way holds
// at most one buffer: a side that does not read slows the other down instead of losing bytes.
#pragma once

#include <cstddef>

namespace pelmora::emu::devices {

enum class BridgeEnding {
    terminalClosed,  // the last host program closed the terminal
    linkDropped,     // the remote device went away
    stopped,         // the port is going away
};

// Both descriptors non-blocking; `stop` becomes readable when the port goes away.
BridgeEnding bridgePort(int master, int link, int stop);

}  // namespace pelmora::emu::devices
