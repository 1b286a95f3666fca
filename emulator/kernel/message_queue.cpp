/*
 * Passes whole messages from writers to readers under one mutex and one condition, which serves
 * both those waiting for room and those waiting for a message. A waiter also watches the closed
 * flag of its own end, so each change to the messages, an end or the broken state is followed by a
 * notifyAll. Ends count themselves as readers from construction until they are closed or
 * destroyed.
 */
#include "message_queue.h"

#include "platform/kernel.h"
#include "platform_call.h"

namespace pelmora::emu::kernel {

MessageQueue::MessageQueue(std::u16string name, DWORD maxMessages, DWORD maxMessageBytes)
    : name_(std::move(name)), maxMessages_(maxMessages), maxMessageBytes_(maxMessageBytes) {}

bool MessageQueue::tryPost(Message message) {
    {
        std::lock_guard lock(mutex_);
        // A limit of 0 messages means no limit, so full() is then false.
        if (broken_ || full()) return false;
        messages_.push_back(std::move(message));
    }
    changed_.notifyAll();
    return true;
}

void MessageQueue::post(Message message, DWORD milliseconds, const std::atomic<bool>& endClosed) {
    {
        std::unique_lock lock(mutex_);
        const bool ready = changed_.wait(lock, milliseconds,
                                         [&] { return broken_ || endClosed.load() || !full(); });
        // Tested before the time-out, so a closed end or broken queue is reported as such even if
        // the wait also ran out.
        if (broken_ || endClosed.load()) throw PlatformError(ERROR_INVALID_HANDLE);
        if (!ready) throw PlatformError(ERROR_TIMEOUT);
        messages_.push_back(std::move(message));
    }
    changed_.notifyAll();
}

MessageQueue::Message MessageQueue::take(DWORD bufferBytes, DWORD milliseconds,
                                         const std::atomic<bool>& endClosed, DWORD& needed) {
    Message message;
    {
        std::unique_lock lock(mutex_);
        const bool ready = changed_.wait(
            lock, milliseconds, [&] { return broken_ || endClosed.load() || !messages_.empty(); });
        if (broken_ || endClosed.load()) throw PlatformError(ERROR_INVALID_HANDLE);
        if (!ready) throw PlatformError(ERROR_TIMEOUT);
        // Set before the size check, so the caller learns the size even when this throws.
        needed = DWORD(messages_.front().bytes.size());
        // The message stays for a reader with a buffer that holds it.
        if (needed > bufferBytes) throw PlatformError(ERROR_INSUFFICIENT_BUFFER);
        message = std::move(messages_.front());
        messages_.pop_front();
    }
    changed_.notifyAll();  // writers waiting for room
    return message;
}

void MessageQueue::wakeAll() {
    // Taking the lock orders the change the waiters look for before their next look.
    { std::lock_guard lock(mutex_); }
    changed_.notifyAll();
}

void MessageQueue::breakQueue() {
    {
        std::lock_guard lock(mutex_);
        broken_ = true;
        // Messages not yet read are dropped, and take() fails from here on.
        messages_.clear();
    }
    changed_.notifyAll();
}

void MessageQueue::addReader(int delta) {
    std::lock_guard lock(mutex_);
    readers_ += delta;
}

bool MessageQueue::hasReaders() const {
    std::lock_guard lock(mutex_);
    return readers_ > 0 && !broken_;
}

std::size_t MessageQueue::size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

MessageQueueEnd::MessageQueueEnd(std::shared_ptr<MessageQueue> queue, bool readAccess)
    : queue_(std::move(queue)), readAccess_(readAccess) {
    if (readAccess_) queue_->addReader(1);
}

MessageQueueEnd::~MessageQueueEnd() {
    // handleClosed() has already taken this reader off if the end was closed; counting twice would
    // spoil readers_.
    if (!closed_.load() && readAccess_) queue_->addReader(-1);
}

void MessageQueueEnd::handleClosed() {
    // The exchange lets just the first call through, so the reader count drops once.
    if (closed_.exchange(true)) return;
    if (readAccess_) queue_->addReader(-1);
    queue_->wakeAll();
}

}  // namespace pelmora::emu::kernel
