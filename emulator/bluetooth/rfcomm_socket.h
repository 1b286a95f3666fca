// The kernel object behind a Winsock socket of the Bluetooth family (RFCOMM, stream).
#pragma once

#include "kernel/handle_table.h"

namespace pelmora::emu::bluetooth {

// A socket belongs to the stack that ran when it was made: once the stack has gone down, it
// stays broken (WSAENETDOWN) even after the stack is up again.
class RfcommSocket : public kernel::KernelObject {
public:
    explicit RfcommSocket(unsigned stackRun) : stackRun_(stackRun) {}
    unsigned stackRun() const { return stackRun_; }

private:
    const unsigned stackRun_;
};

}  // namespace pelmora::emu::bluetooth
