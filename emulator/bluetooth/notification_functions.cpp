// RequestBluetoothNotifications and StopBluetoothNotifications (platform/bluetooth.h).
#include "bluetooth_stack.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "kernel/message_queue.h"
#include "kernel/platform_call.h"
#include "platform/bluetooth.h"
#include "platform/kernel.h"

using namespace pelmora::emu;
using namespace pelmora::emu::kernel;
using pelmora::emu::bluetooth::BluetoothStack;
using pelmora::emu::bluetooth::NotificationRequest;

namespace {
constexpr DWORD everyClass = BTE_CLASS_CONNECTIONS | BTE_CLASS_PAIRING | BTE_CLASS_DEVICE |
                             BTE_CLASS_STACK | BTE_CLASS_AVDTP;
}

// The queue is the reading end the caller made; the stack writes into the same queue.
PLATFORM_API HANDLE RequestBluetoothNotifications(DWORD eventClasses, HANDLE queue) {
    return platformCall<HANDLE>(nullptr, [&] {
        auto end = kernel::kernel().handles().find<MessageQueueEnd>(queue);
        if (!end || end->closedFlag().load()) throw PlatformError(ERROR_INVALID_HANDLE);
        // One known class is enough. Unknown bits beside it are stored as given and match nothing,
        // since delivery tests against the known classes alone.
        if ((eventClasses & everyClass) == 0) throw PlatformError(ERROR_INVALID_PARAMETER);
        auto& stack = BluetoothStack::current();
        // The registration shares ownership of the queue, so the queue object outlives the
        // caller's handle to it. Delivery skips it once it has no readers.
        const auto id = stack.notifications().add(eventClasses, end->queue());
        // The new handle carries only the registration's id; the classes and the queue stay with
        // the stack's notifications.
        return kernel::kernel().handles().add(std::make_shared<NotificationRequest>(id));
    });
}

PLATFORM_API BOOL StopBluetoothNotifications(HANDLE notification) {
    return platformCall<BOOL>(FALSE, [&] {
        auto request = kernel::kernel().handles().find<NotificationRequest>(notification);
        if (!request) throw PlatformError(ERROR_INVALID_HANDLE);
        // The id is read from the request before its handle is closed. Whether the registration
        // was still there is ignored, so a stop also succeeds after the stack has cleared its
        // registrations.
        BluetoothStack::current().notifications().remove(request->id());
        kernel::kernel().handles().close(notification);
        return TRUE;
    });
}

namespace {
RegisterBuiltinModule btdrtNotificationExports{u"btdrt.dll", {
    {"RequestBluetoothNotifications", 0, exportOf(&RequestBluetoothNotifications)},
    {"StopBluetoothNotifications", 0, exportOf(&StopBluetoothNotifications)},
}};
}  // namespace
