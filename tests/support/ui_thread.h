// A user-interface thread for window tests: runs a function (usually a modal loop) on a thread
// of its own, and the test acts as the user from its own thread.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "emulator/window/window_system.h"
#include "platform/window.h"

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

// Waits until a visible window of the class is on the screen and every window thread waits
// for input.
inline bool settleOn(const char16_t* className) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!IsWindowVisible(FindWindowW(className, nullptr)))
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return emu::window::WindowSystem::current().waitUntilQuiet(std::chrono::seconds(5));
}

// Waits until every window thread waits for input.
inline bool settle() {
    return emu::window::WindowSystem::current().waitUntilQuiet(std::chrono::seconds(5));
}

}  // namespace pelmora::testing
