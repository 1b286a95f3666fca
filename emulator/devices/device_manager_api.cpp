// RegisterDevice and DeregisterDevice (platform/device_manager.h).
#include "device_manager.h"
#include "kernel/platform_call.h"

using namespace pelmora::emu;
using pelmora::emu::devices::DeviceManager;
using pelmora::emu::devices::RegistrationError;

namespace {

std::u16string_view textOrEmpty(LPCWSTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

PLATFORM_API HANDLE RegisterDevice(LPCWSTR prefix, DWORD index, LPCWSTR library,
                                   DWORD_PTR context) {
    static const kernel::ErrorTable errors = kernel::ErrorTable().on<RegistrationError>(
        [](const RegistrationError& error) { return error.code(); });
    return kernel::platformCall<HANDLE>(nullptr, [&] {
        if (!prefix || !library) throw kernel::PlatformError(ERROR_INVALID_PARAMETER);
        const std::uint32_t handle = Handheld::current().get<DeviceManager>().registerDevice(
            textOrEmpty(prefix), index, textOrEmpty(library), context);
        return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
    }, errors);
}

// Any handle is accepted, including 0 and handles of earlier power cycles.
PLATFORM_API BOOL DeregisterDevice(HANDLE device) {
    return kernel::platformCall<BOOL>(FALSE, [&] {
        const auto value = reinterpret_cast<std::uintptr_t>(device);
        if (value <= 0xFFFFFFFFu &&
            Handheld::current().get<DeviceManager>().deregisterDevice(std::uint32_t(value)))
            return TRUE;
        throw kernel::PlatformError(ERROR_INVALID_HANDLE);
    });
}
