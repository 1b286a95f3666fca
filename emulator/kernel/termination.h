// Ending a thread from outside: TerminateThread marks the target, and the target unwinds its
// stack at its next platform call or wait, so that everything it holds is released.
#pragma once

namespace pelmora::emu::kernel {

// Thrown through the terminated thread's stack and caught by its start routine only.
// Deliberately not a std::exception, so that no ordinary handler swallows it.
struct ThreadTerminated {
    unsigned long exitCode;
};

// Every platform function calls this first, and every blocking wait calls it while it waits:
// it throws ThreadTerminated when the calling thread has been asked to end.
void terminationPoint();

// True when the calling thread has been asked to end; for waits that must wake up for it.
bool terminationRequested();

}  // namespace pelmora::emu::kernel
