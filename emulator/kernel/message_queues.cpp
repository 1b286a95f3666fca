/*
 * Hands out queues by name and breaks them at shutdown. It holds weak pointers, so a queue lives
 * as long as its ends do. After powerOff(), open() fails until the next powerOn().
 */
#include "message_queues.h"

#include <algorithm>

#include "platform/kernel.h"
#include "platform_call.h"
#include "text/case_folding.h"

namespace pelmora::emu::kernel {

namespace {
RegisterComponent<MessageQueues> registration{boot_order::messageQueues};
}  // namespace

std::shared_ptr<MessageQueue> MessageQueues::open(const std::u16string& name, DWORD maxMessages,
                                                  DWORD maxMessageBytes, bool& existed) {
    // Held over both lookup and creation, so two callers opening the same name at once share one
    // queue.
    std::lock_guard lock(mutex_);
    if (broken_) throw PlatformError(ERROR_NOT_READY);
    existed = false;
    if (!name.empty()) {
        auto found = named_.find(foldedAscii(name));
        if (found != named_.end()) {
            if (auto queue = found->second.lock()) {
                existed = true;
                return queue;
            }
        }
    }
    std::erase_if(all_, [](const auto& queue) { return queue.expired(); });
    auto queue = std::make_shared<MessageQueue>(name, maxMessages, maxMessageBytes);
    all_.push_back(queue);
    // Also replaces an entry whose queue has gone.
    if (!name.empty()) named_[foldedAscii(name)] = queue;
    return queue;
}

void MessageQueues::powerOn() {
    std::lock_guard lock(mutex_);
    broken_ = false;
}

void MessageQueues::powerOff() {
    std::vector<std::shared_ptr<MessageQueue>> breaking;
    {
        std::lock_guard lock(mutex_);
        broken_ = true;
        for (auto& weak : all_)
            if (auto queue = weak.lock()) breaking.push_back(std::move(queue));
        all_.clear();
        named_.clear();
    }
    // Done after mutex_ is let go; the strong pointers in `breaking` keep each queue alive until
    // then.
    for (auto& queue : breaking) queue->breakQueue();
}

}  // namespace pelmora::emu::kernel
