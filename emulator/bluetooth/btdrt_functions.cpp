// The pairing and connection functions of btdrt.dll (platform/btdrt.h).
#include <cstring>

#include "kernel/builtin_modules.h"
#include "stack_call.h"
#include "platform/btdrt.h"

using namespace pelmora::emu;
using namespace pelmora::emu::kernel;
using pelmora::emu::bluetooth::BluetoothStack;
using pelmora::emu::bluetooth::stackCall;
using pelmora::emu::bluetooth::HeldPin;

// The running flag and the status come from one radio() reading, so they belong to the same
// moment. A null pointer is reported even while the stack is down, and *status is written only on
// success.
PLATFORM_API int BthGetHardwareStatus(int* status) {
    return stackCall([&](BluetoothStack& stack) {
        if (!status) return int(ERROR_INVALID_PARAMETER);
        const auto radio = stack.radio();
        if (!radio.stackRunning) return int(ERROR_SERVICE_NOT_ACTIVE);
        *status = int(radio.hardwareStatus);
        return int(ERROR_SUCCESS);
    });
}

// The PIN is counted bytes, not terminated text, so its length comes from pinLength alone and a
// zero byte within it counts.
PLATFORM_API int BthSetPIN(BT_ADDR* address, int pinLength, unsigned char* pin) {
    return stackCall([&](BluetoothStack& stack) {
        // This check must stay ahead of the memcpy: a negative pinLength cast to std::size_t would
        // become a huge count.
        if (!address || !pin || pinLength < 1 || pinLength > 16) return int(ERROR_INVALID_PARAMETER);
        if (int result = stack.runningResult()) return result;
        HeldPin held;
        held.length = pinLength;
        std::memcpy(held.bytes.data(), pin, std::size_t(pinLength));
        stack.pins().set(*address, held);
        // Clears the local copy of the PIN; it has to follow set, which would otherwise be given
        // zeros.
        held.bytes.fill(0);
        return int(ERROR_SUCCESS);
    });
}

// ERROR_NOT_FOUND means the running stack held no PIN to remove for this address; a stopped stack
// is reported first, without touching the PIN store.
PLATFORM_API int BthRevokePIN(BT_ADDR* address) {
    return stackCall([&](BluetoothStack& stack) {
        if (!address) return int(ERROR_INVALID_PARAMETER);
        if (int result = stack.runningResult()) return result;
        return stack.pins().remove(*address) ? int(ERROR_SUCCESS) : int(ERROR_NOT_FOUND);
    });
}

// Only the pointer is checked here; every other result code is passed on unchanged from the
// stack's revokeLinkKey.
PLATFORM_API int BthRevokeLinkKey(BT_ADDR* address) {
    return stackCall([&](BluetoothStack& stack) {
        if (!address) return int(ERROR_INVALID_PARAMETER);
        return stack.revokeLinkKey(*address);
    });
}

PLATFORM_API int BthCreateACLConnection(BT_ADDR* address, unsigned short* connection) {
    return stackCall([&](BluetoothStack& stack) {
        if (!address || !connection) return int(ERROR_INVALID_PARAMETER);
        // The handle is received in a local, so the caller's *connection keeps its old value when
        // the connection fails.
        WORD handle = 0;
        const int result = stack.createConnection(*address, handle);
        if (result == int(ERROR_SUCCESS)) *connection = handle;
        return result;
    });
}

PLATFORM_API int BthAuthenticate(BT_ADDR* address) {
    return stackCall([&](BluetoothStack& stack) {
        if (!address) return int(ERROR_INVALID_PARAMETER);
        return stack.authenticate(*address);
    });
}

// There is no pointer to check, so every handle value, 0 included, goes to the stack, which
// decides the result.
PLATFORM_API int BthCloseConnection(unsigned short connection) {
    return stackCall([&](BluetoothStack& stack) { return stack.closeConnection(connection); });
}

namespace {
// A static object, so the table is registered during static initialisation without any call from
// here. Its entries carry ordinal 0 and are told apart by name; a new function of this file needs
// its own entry.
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
