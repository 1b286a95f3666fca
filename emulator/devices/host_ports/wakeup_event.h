// A file descriptor that becomes readable once signalled, for loops that wait in poll() on
// host descriptors and must also wake up when told to stop.
#pragma once

namespace pelmora::emu::devices {

class WakeupEvent {
public:
    WakeupEvent();  // throws TerminalError
    ~WakeupEvent();
    WakeupEvent(const WakeupEvent&) = delete;
    WakeupEvent& operator=(const WakeupEvent&) = delete;

    int fd() const { return fd_; }
    void signal();
    bool signalled() const;

private:
    int fd_ = -1;
};

}  // namespace pelmora::emu::devices
