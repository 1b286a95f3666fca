// The message queues of the current power cycle: named queues are found again by name, and at
// shutdown every queue breaks, so that reads waiting on one fail before threads are ended.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "handheld/handheld.h"
#include "message_queue.h"

namespace pelmora::emu::kernel {

class MessageQueues : public Component {
public:
    explicit MessageQueues(Handheld&) {}

    // A queue of that name when one is open, else a new one (unnamed when `name` is empty).
    // `existed` tells which.
    std::shared_ptr<MessageQueue> open(const std::u16string& name, DWORD maxMessages,
                                       DWORD maxMessageBytes, bool& existed);

    void powerOn() override;
    void powerOff() override;

private:
    std::mutex mutex_;
    bool broken_ = false;
    std::vector<std::weak_ptr<MessageQueue>> all_;
    std::map<std::u16string, std::weak_ptr<MessageQueue>> named_;  // folded names
};

}  // namespace pelmora::emu::kernel
