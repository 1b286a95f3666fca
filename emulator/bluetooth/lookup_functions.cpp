// WSALookupServiceBeginW, WSALookupServiceNextW and WSALookupServiceEnd in the Bluetooth name
// space (platform/winsock_lookup.h).
#include "bluetooth_stack.h"
#include "kernel/platform_call.h"
#include "platform/winsock.h"

using namespace pelmora::emu;
using namespace pelmora::emu::kernel;

PLATFORM_API INT WSALookupServiceBeginW(LPWSAQUERYSETW, DWORD, LPHANDLE lookup) {
    terminationPoint();
    return platformCall<INT>(SOCKET_ERROR, [&]() -> INT {
        if (lookup) *lookup = nullptr;
        throw PlatformError(WSASERVICE_NOT_FOUND);
    });
}

PLATFORM_API INT WSALookupServiceNextW(HANDLE, DWORD, LPDWORD, LPWSAQUERYSETW) {
    terminationPoint();
    return platformCall<INT>(SOCKET_ERROR, []() -> INT { throw PlatformError(WSA_INVALID_HANDLE); });
}

PLATFORM_API INT WSALookupServiceEnd(HANDLE) {
    terminationPoint();
    return platformCall<INT>(SOCKET_ERROR, []() -> INT { throw PlatformError(WSA_INVALID_HANDLE); });
}
