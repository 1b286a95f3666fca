// Message queues: a queue of whole messages shared by the handles made for it. A handle is one
// end, for reading or for writing; closing it fails every read still waiting on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handle_table.h"
#include "termination.h"

namespace pelmora::emu::kernel {

class MessageQueue {
public:
    MessageQueue(std::u16string name, DWORD maxMessages, DWORD maxMessageBytes);

    const std::u16string& name() const { return name_; }
    DWORD maxMessageBytes() const { return maxMessageBytes_; }

    struct Message {
        std::vector<std::uint8_t> bytes;
        DWORD flags = 0;
    };

    // Adds a message without waiting for room; false when the queue is full or broken.
    bool tryPost(Message message);
    // Waits until there is room (or `milliseconds` passed, then ERROR_TIMEOUT). Throws
    // PlatformError.
    void post(Message message, DWORD milliseconds, const std::atomic<bool>& endClosed);
    // Waits for a message. Throws PlatformError: ERROR_TIMEOUT, ERROR_INVALID_HANDLE once the
    // reading end is closed or the queue broken, ERROR_INSUFFICIENT_BUFFER (the message stays
    // queued and `needed` tells its size).
    Message take(DWORD bufferBytes, DWORD milliseconds, const std::atomic<bool>& endClosed,
                 DWORD& needed);

    // Every waiter looks at its end again (an end was closed).
    void wakeAll();
    // The handheld shuts down: every read and write fails from now on.
    void breakQueue();

    void addReader(int delta);
    bool hasReaders() const;
    std::size_t size() const;

private:
    bool full() const { return maxMessages_ != 0 && messages_.size() >= maxMessages_; }

    const std::u16string name_;
    const DWORD maxMessages_;
    const DWORD maxMessageBytes_;
    mutable std::mutex mutex_;
    InterruptibleCondition changed_;
    std::deque<Message> messages_;
    int readers_ = 0;
    bool broken_ = false;
};

// One handle of a queue.
class MessageQueueEnd : public KernelObject {
public:
    MessageQueueEnd(std::shared_ptr<MessageQueue> queue, bool readAccess);
    ~MessageQueueEnd() override;

    const std::shared_ptr<MessageQueue>& queue() const { return queue_; }
    bool readAccess() const { return readAccess_; }
    const std::atomic<bool>& closedFlag() const { return closed_; }

    void handleClosed() override;

private:
    std::shared_ptr<MessageQueue> queue_;
    const bool readAccess_;
    std::atomic<bool> closed_{false};
};

}  // namespace pelmora::emu::kernel
