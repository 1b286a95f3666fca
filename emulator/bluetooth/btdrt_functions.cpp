// The pairing and connection functions of btdrt.dll (platform/btdrt.h).
#include "bluetooth_stack.h"
#include "kernel/builtin_modules.h"
#include "kernel/termination.h"
#include "platform/btdrt.h"

using namespace pelmora::emu;
using namespace pelmora::emu::kernel;
using pelmora::emu::bluetooth::BluetoothStack;

namespace {
// The stack's functions answer with error codes; nothing of the emulator crosses back.
template <class Body>
int stackCall(Body&& body) {
    try {
        return body();
    } catch (const ThreadTerminated&) {
        throw;
    } catch (...) {
        return int(ERROR_SERVICE_NOT_ACTIVE);
    }
}
}  // namespace

PLATFORM_API int BthGetHardwareStatus(int* status) {
    terminationPoint();
    return stackCall([&] {
        if (!status) return int(ERROR_INVALID_PARAMETER);
        const auto radio = BluetoothStack::current().world().radio;
        if (!radio.stackRunning) return int(ERROR_SERVICE_NOT_ACTIVE);
        *status = int(radio.hardwareStatus);
        return int(ERROR_SUCCESS);
    });
}

PLATFORM_API int BthSetPIN(BT_ADDR*, int, unsigned char*) {
    terminationPoint();
    return int(ERROR_SERVICE_NOT_ACTIVE);
}

PLATFORM_API int BthRevokePIN(BT_ADDR*) {
    terminationPoint();
    return int(ERROR_SERVICE_NOT_ACTIVE);
}

PLATFORM_API int BthRevokeLinkKey(BT_ADDR*) {
    terminationPoint();
    return int(ERROR_SERVICE_NOT_ACTIVE);
}

PLATFORM_API int BthCreateACLConnection(BT_ADDR*, unsigned short*) {
    terminationPoint();
    return int(ERROR_SERVICE_NOT_ACTIVE);
}

PLATFORM_API int BthAuthenticate(BT_ADDR*) {
    terminationPoint();
    return int(ERROR_SERVICE_NOT_ACTIVE);
}

PLATFORM_API int BthCloseConnection(unsigned short) {
    terminationPoint();
    return int(ERROR_SERVICE_NOT_ACTIVE);
}

namespace {
RegisterBuiltinModule btdrtPairingExports{u"btdrt.dll", {
    {"BthSetPIN", 0, exportOf(&BthSetPIN)},
    {"BthRevokePIN", 0, exportOf(&BthRevokePIN)},
    {"BthRevokeLinkKey", 0, exportOf(&BthRevokeLinkKey)},
    {"BthCreateACLConnection", 0, exportOf(&BthCreateACLConnection)},
    {"BthAuthenticate", 0, exportOf(&BthAuthenticate)},
    {"BthCloseConnection", 0, exportOf(&BthCloseConnection)},
    {"BthGetHardwareStatus", 0, exportOf(&BthGetHardwareStatus)},
}};
}  // namespace
