/*
 * Asks one device for its services through the Winsock Bluetooth namespace and fills a
 * FoundServices from the answer. The order is fixed: hand over the PIN, start Winsock, begin the
 * lookup, fetch one answer, parse it, then close lookup and Winsock in reverse. Each failure tells
 * the user, undoes the steps already taken and returns with `sppFound` still SPP_NOT_SEARCHED.
 * Once an answer has been parsed, that field becomes 0 or 1.
 */
#include "applet/spp_search.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/library_functions.h"
#include "applet/lookup_result.h"
#include "applet/reporter.h"
#include "applet/resource_ids.h"
#include "applet/service_name.h"
#include "applet/spp_records.h"
#include "common/debug_lines.h"
#include "platform/btdrt.h"
#include "platform/com.h"
#include "platform/kernel.h"
#include "platform/wide_runtime.h"
#include "platform/winsock.h"

// L2CAP, UUID 0x0100, lies beneath RFCOMM, so this query is wider than serial ports; parseServices
// narrows the answer down to SPP.
static const GUID l2capProtocolUuid = {
    0x00000100, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// Hands the pairing PIN of this device to the stack again; without btdrt.dll or BthSetPIN
// the search goes on without it.
static void handOverPin(BT_ADDR address) {
    // A length of 0 means there is no PIN to hand over for this address, and the library is not
    // even loaded.
    int length = pairingPinLengthFor(address);
    if (length == 0) return;
    HMODULE library = LoadLibraryW(u"btdrt.dll");
    if (library == nullptr) return;
    PFN_BthSetPIN setPin = findFunction<PFN_BthSetPIN>(library, u"BthSetPIN");
    // Must run before FreeLibrary, which may unmap the code `setPin` points to.
    if (setPin != nullptr) setPin(&address, length, (unsigned char*)pairingPin);
    FreeLibrary(library);
}

// Everything the lookup answered, with COM initialised around it.
static void parseServices(const BLOB* blob, const WCHAR* deviceName, FoundServices* found) {
    // ServiceAndAttributeSearchParse creates a COM object and needs this first. The result is kept
    // because only a successful call, S_FALSE included, may be balanced by CoUninitialize.
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ISdpRecord** records = nullptr;
    ULONG count = 0;
    // An answer without a blob is treated like one that cannot be parsed.
    HRESULT parsed = blob != nullptr
                         ? ServiceAndAttributeSearchParse(blob->pBlobData, blob->cbSize, &records,
                                                          &count)
                         : E_FAIL;
    if (parsed == E_FAIL || parsed == E_OUTOFMEMORY) {
        reportError(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(DEBUG_PARSE_FAILED);
    } else {
        found->sppFound = offersSerialPort(records, count);
        if (!found->sppFound) {
            reportError(IDS_NO_SERIAL_SERVICE, IDS_APPLET_DESCRIPTION);
            NKDbgPrintfW(DEBUG_NO_SPP);
        } else {
            collectSerialPorts(records, count, deviceName, found);
        }
    }
    // The records are COM objects, so they are released before COM is shut down. After a failed
    // parse `count` is 0 and `records` null, and both steps do nothing.
    for (ULONG i = 0; i < count; i++) records[i]->Release();
    if (records != nullptr) CoTaskMemFree(records);
    if (SUCCEEDED(initialised)) CoUninitialize();
}

void searchSppServices(const DeviceEntry* device, FoundServices* found) {
    memset(found, 0, sizeof(*found));
    found->address = device->address;
    // Set before anything can fail, so every early return leaves this value for the caller.
    found->sppFound = SPP_NOT_SEARCHED;

    WCHAR addressText[ENTRY_KEY_CHARS];
    memcpy(addressText, device->addressText, sizeof(addressText));
    // Ends the text even if the table's copy fills all ENTRY_KEY_CHARS characters.
    addressText[ENTRY_KEY_CHARS - 1] = 0;
    WCHAR deviceName[NAME_BUFFER_CHARS];
    memset(deviceName, 0, sizeof(deviceName));
    // One character short of the buffer: the last stays zero from the memset and ends the name.
    memcpy(deviceName, device->name, (NAME_BUFFER_CHARS - 1) * sizeof(WCHAR));

    GUID queryClass = l2capProtocolUuid;
    WSAQUERYSETW query;
    memset(&query, 0, sizeof(query));
    query.dwSize = sizeof(query);
    query.dwNameSpace = NS_BTH;
    query.lpServiceClassId = &queryClass;
    query.lpszContext = addressText;

    // Comes before the lookup, so that the stack has the PIN if the connection asks for one.
    handOverPin(device->address);

    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        int error = WSAGetLastError();
        reportError(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(DEBUG_WINSOCK_FAILED, error);
        return;
    }
    HANDLE lookup = nullptr;
    if (WSALookupServiceBeginW(&query, 0, &lookup) == SOCKET_ERROR) {
        reportError(IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(DEBUG_LOOKUP_FAILED);
        WSACleanup();
        return;
    }
    LookupResult result;
    memset(&result.query, 0, sizeof(result.query));
    result.query.dwSize = sizeof(result.query);
    result.query.dwNameSpace = NS_BTH;
    // Goes in as the size of the buffer; an answer that does not fit makes the call fail.
    DWORD length = LOOKUP_BUFFER_BYTES;
    if (WSALookupServiceNextW(lookup, LUP_RETURN_BLOB, &length, &result.query) == SOCKET_ERROR) {
        reportError(IDS_CONNECT_FAILED, IDS_CONNECT_FAILED_CAPTION);
        NKDbgPrintfW(DEBUG_NO_SERVICE_ANSWER);
        WSALookupServiceEnd(lookup);
        WSACleanup();
        return;
    }
    // The blob belongs to `result`, so it is parsed while that still stands.
    parseServices(result.query.lpBlob, deviceName, found);
    WSALookupServiceEnd(lookup);
    WSACleanup();
}
