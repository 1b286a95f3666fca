// WSALookupServiceBeginW, WSALookupServiceNextW and WSALookupServiceEnd in the Bluetooth name
// space (platform/winsock_lookup.h): with LUP_CONTAINERS an inquiry, else an SDP search of the
// device the context names: for the L2CAP class every record, or with a restriction BLOB the
// request it describes.
#include <cstring>

#include "bluetooth_stack.h"
#include "device_address.h"
#include "kernel/kernel.h"
#include "kernel/platform_call.h"
#include "text/utf.h"
#include "lookup.h"
#include "trace/radio_trace.h"
#include "platform/winsock.h"

using namespace pelmora::emu;
using namespace pelmora::emu::kernel;
using pelmora::emu::bluetooth::BluetoothStack;
using pelmora::emu::bluetooth::Lookup;
using pelmora::emu::bluetooth::RadioMode;

namespace {

// {00000100-0000-1000-8000-00805F9B34FB}
constexpr GUID l2capProtocol = {0x00000100, 0x0000, 0x1000,
                                {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

template <class Body>
PELMORA_BOUNDARY INT lookupCall(Body&& body,
                                const std::source_location& where = std::source_location::current()) {
    return platformCall<INT>(SOCKET_ERROR, [&]() -> INT {
        auto process = kernel::kernel().processes().current();
        if (!BluetoothStack::winsock(*process).started()) throw PlatformError(WSANOTINITIALISED);
        return body(BluetoothStack::current());
    }, ErrorTable::plain(), where);
}

std::shared_ptr<Lookup> findLookup(HANDLE handle) {
    auto lookup = kernel::kernel().handles().find<Lookup>(handle);
    if (!lookup) throw PlatformError(WSA_INVALID_HANDLE);
    return lookup;
}

// The context of a search: the device's colon text, alone or in parentheses.
BT_ADDR searchedDevice(LPCWSTR context) {
    if (!context) throw PlatformError(WSAEINVAL);
    std::string text = toUtf8(context);
    if (text.size() == 19 && text.front() == '(' && text.back() == ')') text = text.substr(1, 17);
    auto address = bluetooth::parseColonAddress(text);
    if (!address) throw PlatformError(WSAEINVAL);
    return *address;
}

// An inquiry of the device's default length, 16 x 1.28 s, with no limit on the answers.
constexpr std::uint8_t inquiryLengthUnits = 16;

// What the answer took on the air: an inquiry result and, when asked for, a remote name
// request; or the SDP exchange of a search.
void traceAnswer(const Lookup& lookup, const bluetooth::LookupAnswer& answer, DWORD controlFlags) {
    auto* radioTrace = bluetooth::trace::RadioTrace::current();
    if (!radioTrace) return;
    if (lookup.searchesServices()) {
        radioTrace->serviceSearch(answer.address, answer.blob, lookup.restriction());
        return;
    }
    radioTrace->inquiryAnswered(answer.address);
    if (controlFlags & LUP_RETURN_NAME) {
        const std::string name = toUtf8(answer.name);
        radioTrace->nameAsked(answer.address, name);
    }
}

}  // namespace

PLATFORM_API INT WSALookupServiceBeginW(LPWSAQUERYSETW restrictions, DWORD controlFlags,
                                        LPHANDLE lookup) {
    return lookupCall([&](BluetoothStack& stack) -> INT {
        if (!restrictions || !lookup || restrictions->dwSize < sizeof(WSAQUERYSETW))
            throw PlatformError(WSAEFAULT);
        if (restrictions->dwNameSpace != NS_BTH) throw PlatformError(WSAEINVAL);
        std::shared_ptr<Lookup> begun;
        if (controlFlags & LUP_CONTAINERS) {
            const auto radio = stack.radio();
            if (!radio.stackRunning || radio.mode == RadioMode::off) throw PlatformError(WSAENETDOWN);
            begun = Lookup::inquiry(stack);
            if (auto* radioTrace = bluetooth::trace::RadioTrace::current())
                radioTrace->inquiryStarted(inquiryLengthUnits, 0);
        } else {
            std::optional<bluetooth::SdpRestriction> restriction;
            if (restrictions->lpBlob) {
                restriction = bluetooth::SdpRestriction::read(*restrictions->lpBlob);
                if (!restriction) throw PlatformError(WSAEINVAL);
            } else if (!restrictions->lpServiceClassId ||
                       !(*restrictions->lpServiceClassId == l2capProtocol)) {
                throw PlatformError(WSAEINVAL);
            }
            const BT_ADDR device = searchedDevice(restrictions->lpszContext);
            const auto radio = stack.radio();
            if (!radio.stackRunning || radio.mode == RadioMode::off) throw PlatformError(WSAENETDOWN);
            begun = Lookup::serviceSearch(stack, device, std::move(restriction));
        }
        stack.addLookup(begun);
        *lookup = kernel::kernel().handles().add(begun);
        return 0;
    });
}

// Blocks until the next answer is due; a termination point while it waits.
PLATFORM_API INT WSALookupServiceNextW(HANDLE handle, DWORD controlFlags, LPDWORD bufferLength,
                                       LPWSAQUERYSETW results) {
    return lookupCall([&](BluetoothStack& stack) -> INT {
        auto lookup = findLookup(handle);
        if (!bufferLength) throw PlatformError(WSAEFAULT);
        bluetooth::LookupAnswer answer = lookup->next(stack);
        const std::size_t needed = bluetooth::resultBytes(answer, controlFlags, results);
        if (!results || *bufferLength < needed) {
            *bufferLength = DWORD(needed);
            lookup->putBack(std::move(answer));
            throw PlatformError(WSAEFAULT);
        }
        bluetooth::writeResult(answer, controlFlags, reinterpret_cast<BYTE*>(results));
        traceAnswer(*lookup, answer, controlFlags);
        return 0;
    });
}

PLATFORM_API INT WSALookupServiceEnd(HANDLE handle) {
    return lookupCall([&](BluetoothStack&) -> INT {
        findLookup(handle)->end();
        kernel::kernel().handles().close(handle);
        return 0;
    });
}
