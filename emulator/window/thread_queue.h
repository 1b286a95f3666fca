// The message queue of one thread: posted messages and input events in order, and the
// messages other threads send to this thread's windows.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "kernel/termination.h"
#include "kernel/thread_state.h"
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
    ThreadQueue()
        : thread(std::this_thread::get_id()), owner(kernel::ThreadState::currentShared()) {}

    const std::thread::id thread;
    // What the owning thread is doing, for idle detection.
    const std::shared_ptr<kernel::ThreadState> owner;
    std::deque<PostedItem> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    // Woken for every new posted or sent message, when a send of this thread completes, and
    // when a modal loop of this thread has something new to look at. Waited on with the window
    // system's lock.
    kernel::InterruptibleCondition wake;
    bool ended = false;
    bool quitPosted = false;
    int quitCode = 0;
    // Sends of this thread still waiting for their answer.
    int sendsInFlight = 0;

    // Something is queued or sent that the thread has not handled yet.
    bool holdsWork() const { return !posted.empty() || !incoming.empty() || sendsInFlight > 0; }
};

}  // namespace pelmora::emu::window
