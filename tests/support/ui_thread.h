// A user-interface thread for window tests: runs a function (usually a modal loop) on a thread
// of its own, and the test acts as the user from its own thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "emulator/window/window_system.h"

namespace pelmora::testing {

class UiThread {
public:
    explicit UiThread(std::function<void()> body) : thread_([this, body] {
        body();
        done_.set_value();
    }) {}
    ~UiThread() {
        if (thread_.joinable()) thread_.join();
    }
    // True when the body returned within the time.
    bool finished(std::chrono::milliseconds within = std::chrono::seconds(5)) {
        return done_.get_future().wait_for(within) == std::future_status::ready;
    }

private:
    std::promise<void> done_;
    std::thread thread_;
};

// Waits until every window thread waits for input.
inline bool settle() {
    return emu::window::WindowSystem::current().waitUntilQuiet(std::chrono::seconds(5));
}

}  // namespace pelmora::testing
