// WSAStartup, WSACleanup, socket, setsockopt and closesocket (platform/winsock.h), for the
// Bluetooth family only. socket, setsockopt and closesocket keep the C++ linkage of the
// header; the host's socket headers are never included here.
#include <cstring>

#include "bluetooth_stack.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "kernel/platform_call.h"
#include "platform/kernel.h"
#include "platform/winsock.h"
#include "rfcomm_socket.h"

using namespace pelmora::emu;
using namespace pelmora::emu::kernel;
using pelmora::emu::bluetooth::BluetoothStack;
using pelmora::emu::bluetooth::HeldPin;
using pelmora::emu::bluetooth::RfcommSocket;

#define WINSOCK_CPP_API PLATFORM_CXX_API

namespace {

// A Winsock failure: the error goes to WSAGetLastError, the call returns its failure result.
template <class Result, class Body>
PELMORA_BOUNDARY Result winsockCall(Result failure, Body&& body,
                                    const std::source_location& where = std::source_location::current()) {
    // The default for where is evaluated at the call, so platformCall learns the location of the
    // API function and not of this helper. The body runs only when the process has a start count
    // above 0; otherwise the call fails with WSANOTINITIALISED before its arguments are looked at.
    return platformCall<Result>(failure, [&]() -> Result {
        auto process = kernel::kernel().processes().current();
        if (!BluetoothStack::winsock(*process).started()) throw PlatformError(WSANOTINITIALISED);
        return body(*process);
    }, kernel::ErrorTable::plain(), where);
}

// A SOCKET here is a kernel handle under another type, so the lookup goes through the handle
// table; a handle not found there as an RfcommSocket ends in WSAENOTSOCK.
std::shared_ptr<RfcommSocket> findSocket(SOCKET s) {
    auto found = kernel::kernel().handles().find<RfcommSocket>(reinterpret_cast<HANDLE>(s));
    if (!found) throw PlatformError(WSAENOTSOCK);
    return found;
}

}  // namespace

// Stays out of winsockCall, which would refuse the first start for want of a count.
PLATFORM_API int WSAStartup(WORD versionRequested, LPWSADATA data) {
    // Its result is the error itself.
    if (auto fault = PELMORA_PLANNED_FAULT()) return int(*fault);
    return platformCall<int>(WSASYSNOTREADY, [&] {
        auto process = kernel::kernel().processes().current();
        return BluetoothStack::winsock(*process).start(versionRequested, data);
    });
}

PLATFORM_API int WSACleanup(void) {
    return winsockCall<int>(SOCKET_ERROR, [&](kernel::Process& process) {
        // winsockCall has seen a count above 0, but another thread may have taken the last one
        // since, so the result of the locked decrement decides.
        if (!BluetoothStack::winsock(process).cleanup()) throw PlatformError(WSANOTINITIALISED);
        return 0;
    });
}

// Winsock errors and GetLastError share one value, so a later call that sets the last error
// overwrites the Winsock error. It needs no start count, so the WSANOTINITIALISED of a failed call
// can be read.
PLATFORM_API int WSAGetLastError(void) {
    terminationPoint();
    return int(GetLastError());
}

PLATFORM_API void WSASetLastError(int error) {
    terminationPoint();
    SetLastError(DWORD(error));
}

WINSOCK_CPP_API SOCKET socket(int family, int type, int protocol) {
    return winsockCall<SOCKET>(INVALID_SOCKET, [&](kernel::Process&) {
        if (family != AF_BT) throw PlatformError(WSAEAFNOSUPPORT);
        if (type != SOCK_STREAM) throw PlatformError(WSAESOCKTNOSUPPORT);
        if (protocol != BTHPROTO_RFCOMM) throw PlatformError(WSAEPROTONOSUPPORT);
        auto& stack = BluetoothStack::current();
        if (!stack.stackRunning()) throw PlatformError(WSAENETDOWN);
        // The socket remembers the stack run it was made in, which setsockopt compares with the
        // current one.
        HANDLE handle = kernel::kernel().handles().add(std::make_shared<RfcommSocket>(stack.stackRun()));
        return reinterpret_cast<SOCKET>(handle);
    });
}

WINSOCK_CPP_API int setsockopt(SOCKET s, int level, int option, const char* value,
                               int valueBytes) {
    return winsockCall<int>(SOCKET_ERROR, [&](kernel::Process&) {
        auto socket = findSocket(s);
        auto& stack = BluetoothStack::current();
        // A socket made in an earlier stack run stays refused even when the stack is running
        // again.
        if (!stack.stackRunning() || socket->stackRun() != stack.stackRun()) throw PlatformError(WSAENETDOWN);
        if (level != SOL_RFCOMM) throw PlatformError(WSAEINVAL);
        if (option != SO_BTH_SET_PIN) throw PlatformError(WSAENOPROTOOPT);
        if (!value || valueBytes < int(sizeof(BTH_SOCKOPT_SECURITY))) throw PlatformError(WSAEFAULT);
        BTH_SOCKOPT_SECURITY security;
        // value is a plain char pointer with no promise of alignment, so the structure is copied
        // out before its fields are read.
        std::memcpy(&security, value, sizeof(security));
        if (security.iLength < 1 || security.iLength > 16) throw PlatformError(WSAEINVAL);
        HeldPin pin;
        pin.length = security.iLength;
        std::memcpy(pin.bytes.data(), security.caData, pin.bytes.size());
        // The PIN is stored with the stack under the device address given in the option, not in
        // the socket; s only has to be a socket of the current run.
        BluetoothStack::current().pins().set(security.btAddr, pin);
        std::memset(&security, 0, sizeof(security));
        return 0;
    });
}

WINSOCK_CPP_API int closesocket(SOCKET s) {
    return winsockCall<int>(SOCKET_ERROR, [&](kernel::Process&) {
        // close takes a bare handle, so this lookup is what keeps closesocket from closing another
        // kind of kernel object.
        findSocket(s);
        kernel::kernel().handles().close(reinterpret_cast<HANDLE>(s));
        return 0;
    });
}

namespace {
RegisterBuiltinModule ws2Exports{u"ws2.dll", {
    {"WSAStartup", 0, exportOf(&WSAStartup)},
    {"WSACleanup", 0, exportOf(&WSACleanup)},
    {"WSAGetLastError", 0, exportOf(&WSAGetLastError)},
    {"WSASetLastError", 0, exportOf(&WSASetLastError)},
    {"WSALookupServiceBeginW", 0, exportOf(&WSALookupServiceBeginW)},
    {"WSALookupServiceNextW", 0, exportOf(&WSALookupServiceNextW)},
    {"WSALookupServiceEnd", 0, exportOf(&WSALookupServiceEnd)},
    {"socket", 0, exportOf(static_cast<SOCKET (*)(int, int, int)>(&socket))},
    {"setsockopt", 0, exportOf(static_cast<int (*)(SOCKET, int, int, const char*, int)>(&setsockopt))},
    {"closesocket", 0, exportOf(static_cast<int (*)(SOCKET)>(&closesocket))},
}};
}  // namespace
