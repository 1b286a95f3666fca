/*
 * Answers two yes-or-no questions, one from the registry and one from btdrt.dll. Whatever cannot
 * be read falls to a fixed side: a missing policy means not disabled, a missing library or
 * function means no hardware.
 */
#include "applet/startup_checks.h"

#include "applet/library_functions.h"
#include "applet/platform_keys.h"
#include "platform/btdrt.h"
#include "platform/kernel.h"
#include "platform/registry.h"

int bluetoothDisabledByPolicy() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, BLUETOOTH_POLICY_KEY, 0, 0, &key) != ERROR_SUCCESS)
        return 0;
    DWORD disabled = 0;
    // Limits the read to four bytes; a longer value makes the query fail and so counts as not
    // disabled.
    DWORD bytes = sizeof(disabled);
    DWORD type = 0;
    int read = RegQueryValueExW(key, BLUETOOTH_POLICY_VALUE, nullptr, &type, (BYTE*)&disabled,
                                &bytes) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read && disabled != 0;
}

int bluetoothHardwareAvailable() {
    HMODULE btdrt = LoadLibraryW(u"btdrt.dll");
    if (btdrt == nullptr) return 0;
    PFN_BthGetHardwareStatus getStatus =
        findFunction<PFN_BthGetHardwareStatus>(btdrt, u"BthGetHardwareStatus");
    if (getStatus == nullptr) {
        FreeLibrary(btdrt);
        return 0;
    }
    // A failing call that leaves the status unwritten counts as no hardware state.
    int status = HCI_HARDWARE_UNKNOWN;
    int result = getStatus(&status);
    FreeLibrary(btdrt);
    // Without a running stack the status is not considered at all.
    if (result == ERROR_SERVICE_NOT_ACTIVE) return 0;
    return status != HCI_HARDWARE_UNKNOWN && status != HCI_HARDWARE_NOT_PRESENT;
}
