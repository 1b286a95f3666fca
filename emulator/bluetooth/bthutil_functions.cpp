// The radio mode of bthutil.dll (platform/bthutil.h), exported by ordinal.
#include "kernel/builtin_modules.h"
#include "stack_call.h"
#include "platform/bthutil.h"

using namespace pelmora::emu;
using namespace pelmora::emu::kernel;
using pelmora::emu::bluetooth::BluetoothStack;
using pelmora::emu::bluetooth::stackCall;
using pelmora::emu::bluetooth::RadioMode;

// Mode and running flag are taken from a single radio() reading; *mode stays untouched on any
// error.
PLATFORM_API int BthGetMode(DWORD* mode) {
    return stackCall([&](BluetoothStack& stack) {
        if (!mode) return int(ERROR_INVALID_PARAMETER);
        const auto radio = stack.radio();
        if (!radio.stackRunning) return int(ERROR_SERVICE_NOT_ACTIVE);
        *mode = DWORD(radio.mode);
        return int(ERROR_SUCCESS);
    });
}

// Off ends every link.
PLATFORM_API int BthSetMode(DWORD mode) {
    return stackCall([&](BluetoothStack& stack) {
        // DWORD is unsigned, so one upper bound is enough: a caller's -1 arrives as 0xFFFFFFFF and
        // is refused before the cast to RadioMode.
        if (mode > BTH_DISCOVERABLE) return int(ERROR_INVALID_PARAMETER);
        // While the stack is down the call ends here and the stored mode does not change.
        if (int result = stack.runningResult()) return result;
        stack.setRadioMode(RadioMode(mode));
        return int(ERROR_SUCCESS);
    });
}

namespace {
// Here the second field carries the ordinal from the platform header.
RegisterBuiltinModule bthutilExports{u"bthutil.dll", {
    {"BthSetMode", BTHUTIL_ORDINAL_SET_MODE, exportOf(&BthSetMode)},
    {"BthGetMode", BTHUTIL_ORDINAL_GET_MODE, exportOf(&BthGetMode)},
}};
}  // namespace
