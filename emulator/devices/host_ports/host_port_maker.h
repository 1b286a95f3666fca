// Makes the host side of Bluetooth COM ports (pseudo-terminal, dev/COMn, the port's thread) on a
// thread of its own, one after another in the order asked, so that registering a port does not
// wait for the host. Whoever needs a port's host side waits for its job.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace pelmora::emu::devices {

class HostPortMaker {
public:
    HostPortMaker() = default;
    // Runs what was asked, then stops.
    ~HostPortMaker();
    HostPortMaker(const HostPortMaker&) = delete;
    HostPortMaker& operator=(const HostPortMaker&) = delete;

    // Starts the thread, when it is not running yet.
    void start();
    // Runs `make` on the maker's thread; the future is ready once it has run. `make` must not
    // throw.
    std::shared_future<void> post(std::function<void()> make);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> jobs_;  // guarded by mutex_
    bool stopping_ = false;                        // guarded by mutex_
    std::thread thread_;
};

}  // namespace pelmora::emu::devices
