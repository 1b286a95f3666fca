// One host pseudo-terminal: the master side, held by the driver, and the path of its slave,
// which host programs open as a serial port. The slave starts in raw mode, so that bytes pass
// unchanged and nothing the device sends is echoed back to it, and only its owner may open it.
// Closing the master hangs up whoever has the slave open.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace pelmora::emu::devices {

class TerminalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PseudoTerminal {
public:
    // Throws TerminalError when the host gives no terminal.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(PseudoTerminal&& other) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&& other) noexcept;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }  // non-blocking
    const std::filesystem::path& slavePath() const { return slavePath_; }

    // Ready for the next program once the last one closed it: what it was sent and did not
    // read is dropped, and the slave is in raw mode again whatever that program set.
    void reset();

    // Whether a host program has the slave open now.
    bool slaveOpen() const;

private:
    int master_ = -1;
    std::filesystem::path slavePath_;
};

}  // namespace pelmora::emu::devices
