// CreateMsgQueue, ReadMsgQueue, WriteMsgQueue and CloseMsgQueue (platform/message_queue.h).
#include <cstring>

#include "builtin_modules.h"
#include "kernel.h"
#include "message_queues.h"
#include "platform/kernel.h"
#include "platform/message_queue.h"
#include "platform_call.h"

using namespace pelmora::emu::kernel;

namespace {

constexpr DWORD knownQueueFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;

// The end behind a handle, or ERROR_INVALID_HANDLE when the handle names none. The returned
// pointer keeps the end, and with it the closed flag that a waiting read or write watches, alive
// even if the handle is closed meanwhile.
std::shared_ptr<MessageQueueEnd> findEnd(HANDLE handle) {
    auto end = kernel().handles().find<MessageQueueEnd>(handle);
    if (!end) throw PlatformError(ERROR_INVALID_HANDLE);
    return end;
}

}  // namespace

// Opens or creates the queue and adds a new end for it to the handle table. When the name is
// already in use, the queue keeps the limits it was made with, and those in `options` have no
// effect.
PLATFORM_API HANDLE CreateMsgQueue(LPCWSTR name, LPMSGQUEUEOPTIONS options) {
    return platformCall<HANDLE>(nullptr, [&] {
        if (!options || options->dwSize != sizeof(MSGQUEUEOPTIONS) || options->cbMaxMessage == 0 ||
            (options->dwFlags & ~knownQueueFlags) != 0)
            throw PlatformError(ERROR_INVALID_PARAMETER);
        const std::u16string queueName = name ? std::u16string(name) : std::u16string();
        // A name may have up to 259 characters.
        if (queueName.size() >= 260) throw PlatformError(ERROR_INVALID_PARAMETER);
        bool existed = false;
        auto queue = pelmora::emu::Handheld::current().get<MessageQueues>().open(
            queueName, options->dwMaxMessages, options->cbMaxMessage, existed);
        HANDLE handle = kernel().handles().add(
            std::make_shared<MessageQueueEnd>(std::move(queue), options->bReadAccess != FALSE));
        // Set on success too: it is how the caller tells a queue that was already there from a new
        // one.
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        return handle;
    });
}

// Takes one whole message; a message is not split over several reads.
PLATFORM_API BOOL ReadMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferBytes, LPDWORD bytesRead,
                               DWORD timeoutMilliseconds, DWORD* flags) {
    return platformCall<BOOL>(FALSE, [&] {
        auto end = findEnd(queue);
        if (!end->readAccess()) throw PlatformError(ERROR_ACCESS_DENIED);
        if (!buffer || bufferBytes == 0 || !bytesRead) throw PlatformError(ERROR_INVALID_PARAMETER);
        DWORD needed = 0;
        MessageQueue::Message message;
        try {
            message = end->queue()->take(bufferBytes, timeoutMilliseconds, end->closedFlag(), needed);
        } catch (const PlatformError& error) {
            // Tells the caller how large a buffer to come back with. With 100 bytes queued and a
            // buffer of 64, *bytesRead becomes 100 and the message stays first in the queue.
            if (error.code() == ERROR_INSUFFICIENT_BUFFER) *bytesRead = needed;
            throw;
        }
        // Fits, because take() throws for a message larger than bufferBytes.
        std::memcpy(buffer, message.bytes.data(), message.bytes.size());
        *bytesRead = DWORD(message.bytes.size());
        if (flags) *flags = message.flags;
        return TRUE;
    });
}

PLATFORM_API BOOL WriteMsgQueue(HANDLE queue, LPVOID buffer, DWORD bufferBytes,
                                DWORD timeoutMilliseconds, DWORD flags) {
    return platformCall<BOOL>(FALSE, [&] {
        auto end = findEnd(queue);
        // An end goes one way: what may read may not write.
        if (end->readAccess()) throw PlatformError(ERROR_ACCESS_DENIED);
        if (!buffer || bufferBytes == 0 || (flags & ~MSGQUEUE_MSGALERT) != 0)
            throw PlatformError(ERROR_INVALID_PARAMETER);
        // Checked here because post() looks at the number of messages and not at their size.
        if (bufferBytes > end->queue()->maxMessageBytes())
            throw PlatformError(ERROR_INSUFFICIENT_BUFFER);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // The bytes are copied before any wait for room, so the queue does not refer to the
        // caller's buffer afterwards.
        end->queue()->post({std::vector<std::uint8_t>(bytes, bytes + bufferBytes), flags},
                           timeoutMilliseconds, end->closedFlag());
        return TRUE;
    });
}

PLATFORM_API BOOL CloseMsgQueue(HANDLE queue) {
    return platformCall<BOOL>(FALSE, [&] {
        // Looked up just for its check: a handle to some other kind of object must not be closed
        // through this function.
        findEnd(queue);
        if (!kernel().handles().close(queue)) throw PlatformError(ERROR_INVALID_HANDLE);
        return TRUE;
    });
}

namespace {
RegisterBuiltinModule coredllQueueExports{u"coredll.dll", {
    {"CreateMsgQueue", 0, exportOf(&CreateMsgQueue)},
    {"ReadMsgQueue", 0, exportOf(&ReadMsgQueue)},
    {"WriteMsgQueue", 0, exportOf(&WriteMsgQueue)},
    {"CloseMsgQueue", 0, exportOf(&CloseMsgQueue)},
}};
}  // namespace
