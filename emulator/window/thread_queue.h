// The message queue of one thread: posted messages and input events in order, and the
// messages other threads send to this thread's windows.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "platform/window.h"

namespace pelmora::emu::window {

class ThreadQueue;

// A message sent from another thread; the sender waits until `done`.
struct SentMessage {
    HWND target;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

// A posted message, or an input event that runs on this thread when its turn comes.
struct PostedItem {
    MSG message{};
    std::function<void()> event;
};

class ThreadQueue {
public:
    ThreadQueue() : thread(std::this_thread::get_id()) {}

    const std::thread::id thread;
    std::deque<PostedItem> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    // Woken for every new posted or sent message, and when a send of this thread completes.
    std::condition_variable wake;
    bool ended = false;
    bool quitPosted = false;
    int quitCode = 0;
    // Blocked in a wait for messages with nothing to do: the thread waits for input.
    bool waitingForInput = false;
    // Sends of this thread still waiting for their answer.
    int sendsInFlight = 0;
};

}  // namespace pelmora::emu::window
