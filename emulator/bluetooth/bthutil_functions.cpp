// The radio mode of bthutil.dll (platform/bthutil.h), exported by ordinal.
#include "bluetooth_stack.h"
#include "kernel/builtin_modules.h"
#include "kernel/termination.h"
#include "platform/bthutil.h"

using namespace pelmora::emu;
using namespace pelmora::emu::kernel;
using pelmora::emu::bluetooth::BluetoothStack;

PLATFORM_API int BthGetMode(DWORD* mode) {
    terminationPoint();
    try {
        if (!mode) return int(ERROR_INVALID_PARAMETER);
        const auto radio = BluetoothStack::current().world().radio;
        if (!radio.stackRunning) return int(ERROR_SERVICE_NOT_ACTIVE);
        *mode = DWORD(radio.mode);
        return int(ERROR_SUCCESS);
    } catch (const ThreadTerminated&) {
        throw;
    } catch (...) {
        return int(ERROR_SERVICE_NOT_ACTIVE);
    }
}

PLATFORM_API int BthSetMode(DWORD) {
    terminationPoint();
    return int(ERROR_SERVICE_NOT_ACTIVE);
}

namespace {
RegisterBuiltinModule bthutilExports{u"bthutil.dll", {
    {"BthSetMode", BTHUTIL_ORDINAL_SET_MODE, exportOf(&BthSetMode)},
    {"BthGetMode", BTHUTIL_ORDINAL_GET_MODE, exportOf(&BthGetMode)},
}};
}  // namespace
