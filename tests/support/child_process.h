// A piece of a test run in a process of its own, for trials that end a process abruptly (a
// kill) and look at what it left behind from the test's own process.
#pragma once

#include <chrono>
#include <functional>

namespace pelmora::testing {

// How a child process ended.
struct ChildEnd {
    bool killed = false;    // by SIGKILL
    int signal = 0;         // the signal that ended it, when one did
    int exitStatus = -1;    // when it exited; 0 when `body` returned
    bool timedOut = false;  // it ran past the limit and was killed for it
};

// Runs `body` in a fork of this process and waits for it, at most `limit`. The fork carries
// only the calling thread, so this process must have no other: throws std::logic_error when it
// has. An exception out of `body` ends the child with status 3.
ChildEnd runInChildProcess(const std::function<void()>& body,
                           std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace pelmora::testing
