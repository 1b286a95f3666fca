#include "applet/spp_search.h"

#include <cstring>

#include "applet/applet_state.h"
#include "applet/device_table.h"
#include "applet/library_functions.h"
#include "applet/message_boxes.h"
#include "applet/resource_ids.h"
#include "platform/btdrt.h"
#include "platform/com.h"
#include "platform/kernel.h"
#include "platform/sdp.h"
#include "platform/wide_runtime.h"
#include "platform/winsock.h"

#define LOOKUP_BUFFER_BYTES 5000
#define NAME_BUFFER_CHARS 256
// Enough bytes of UTF-8 for every one of NAME_BUFFER_CHARS - 1 characters.
#define NAME_UTF8_BYTES_MAX ((NAME_BUFFER_CHARS - 1) * 4)

#define ATTRIBUTE_SERVICE_CLASS_LIST 1
#define ATTRIBUTE_PROTOCOL_LIST 4
#define ATTRIBUTE_SERVICE_NAME 256
#define SPP_CLASS_16 0x1101

static const GUID l2capProtocolUuid = {
    0x00000100, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
static const GUID serialPortClassUuid = {
    0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

union LookupResult {
    WSAQUERYSETW query;
    BYTE bytes[LOOKUP_BUFFER_BYTES];
};

// One node the parser handed out. A text or URL value is the caller's and is freed when the
// holder ends; a container stays its record's.
struct ScopedNodeData {
    NodeData node;
    ScopedNodeData() {
        memset(&node, 0, sizeof(node));
        node.type = SDP_TYPE_NIL;
    }
    ~ScopedNodeData() {
        if ((node.type == SDP_TYPE_STRING || node.type == SDP_TYPE_URL) && node.u.str.val)
            CoTaskMemFree(node.u.str.val);
    }
    ScopedNodeData(const ScopedNodeData&) = delete;
    ScopedNodeData& operator=(const ScopedNodeData&) = delete;
};

HRESULT ServiceAndAttributeSearchParse(UCHAR* response, ULONG responseBytes,
                                       ISdpRecord*** records, ULONG* recordCount) {
    *records = nullptr;
    *recordCount = 0;
    ISdpStream* stream = nullptr;
    HRESULT result = CoCreateInstance(CLSID_SdpStream, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ISdpStream, (void**)&stream);
    if (FAILED(result) || stream == nullptr) return E_FAIL;

    ULONG count = 0;
    result = stream->Validate(response, responseBytes, nullptr);
    if (SUCCEEDED(result)) result = stream->VerifySequenceOf(response, responseBytes,
                                                             SDP_TYPE_SEQUENCE, nullptr, &count);
    if (SUCCEEDED(result) && count > 0) {
        ISdpRecord** array = (ISdpRecord**)CoTaskMemAlloc(count * sizeof(ISdpRecord*));
        if (array == nullptr) {
            result = E_OUTOFMEMORY;
        } else {
            result = stream->RetrieveRecords(response, responseBytes, array, &count);
            if (SUCCEEDED(result)) {
                *records = array;
                *recordCount = count;
            } else {
                CoTaskMemFree(array);
            }
        }
    }
    stream->Release();
    return result;
}

// Hands the pairing PIN of this device to the stack again; without btdrt.dll or BthSetPIN
// the search goes on without it.
static void handOverPin(BT_ADDR address) {
    int length = pairingPinLengthFor(address);
    if (length == 0) return;
    HMODULE library = LoadLibraryW(u"btdrt.dll");
    if (library == nullptr) return;
    PFN_BthSetPIN setPin = findFunction<PFN_BthSetPIN>(library, u"BthSetPIN");
    if (setPin != nullptr) setPin(&address, length, (unsigned char*)pairingPin);
    FreeLibrary(library);
}

// The service name's bytes: UTF-8 when they are valid UTF-8, else Latin-1, cut to the buffer.
static void decodeServiceName(const char* bytes, ULONG length, WCHAR* name) {
    memset(name, 0, NAME_BUFFER_CHARS * sizeof(WCHAR));
    if (length == 0) return;
    int whole = length > 0x7FFFFFFF ? 0x7FFFFFFF : (int)length;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, whole, nullptr, 0) > 0) {
        int part = whole;
        if (part > NAME_UTF8_BYTES_MAX) {
            part = NAME_UTF8_BYTES_MAX;
            while (part > 0 && ((unsigned char)bytes[part] & 0xC0) == 0x80) part--;
        }
        WCHAR decoded[NAME_UTF8_BYTES_MAX + 1];
        int chars = MultiByteToWideChar(CP_UTF8, 0, bytes, part, decoded, NAME_UTF8_BYTES_MAX);
        if (chars > NAME_BUFFER_CHARS - 1) {
            chars = NAME_BUFFER_CHARS - 1;
            // Never half a surrogate pair.
            if (decoded[chars - 1] >= 0xD800 && decoded[chars - 1] <= 0xDBFF) chars--;
        }
        if (chars > 0) memcpy(name, decoded, chars * sizeof(WCHAR));
        name[chars] = 0;
        return;
    }
    ULONG chars = length < NAME_BUFFER_CHARS - 1 ? length : NAME_BUFFER_CHARS - 1;
    for (ULONG i = 0; i < chars; i++) name[i] = (WCHAR)(unsigned char)bytes[i];
}

static int isContainer(const NodeData* node) {
    return node->type == SDP_TYPE_CONTAINER && node->u.container != nullptr;
}

// Record `record` lists the SPP class among its service classes.
static int listsSerialPort(ISdpRecord* record) {
    ScopedNodeData classes;
    if (FAILED(record->GetAttribute(ATTRIBUTE_SERVICE_CLASS_LIST, &classes.node)) ||
        !isContainer(&classes.node)) {
        NKDbgPrintfW(u"Couldn't get profile descriptor list\r\n");
        return 0;
    }
    ULONG count = 0;
    classes.node.u.container->GetNodeCount(&count);
    int found = 0;
    for (ULONG i = 0; i < count; i++) {
        ScopedNodeData item;
        if (FAILED(classes.node.u.container->GetNode(i, &item.node))) continue;
        const NodeData* node = &item.node;
        if (node->specificType == SDP_ST_UUID16 && node->u.uuid16 == SPP_CLASS_16) {
            NKDbgPrintfW(u"Found a SPP!\r\n");
            found = 1;
        } else if (node->specificType == SDP_ST_UUID128 &&
                   node->u.uuid128 == serialPortClassUuid) {
            NKDbgPrintfW(u"Found a 128-bit SPP!\r\n");
            found = 1;
        }
    }
    return found;
}

// Where the search writes what it finds in the searched device's services.
struct SearchTarget {
    int searched;  // the searched entry
    int target;    // the entry the last channel went to
    int used;      // the searched entry has taken a channel
    int leftOut;   // services that found the table full
    BT_ADDR address;
    WCHAR deviceName[NAME_BUFFER_CHARS];
};

// A service of the device that an entry with a port already stands for. Its binding key is
// named by the channel: a second entry for it would be bound again under the same key and
// leave the first port without one.
static int isBoundService(BT_ADDR address, int channel) {
    DeviceTableLock lock;
    for (int i = 0; i < deviceTable.entryCount; i++) {
        const DeviceEntry* entry = &deviceTable.entries[i];
        if (entry->address == address && entry->port[0] != 0 && entry->serverChannel == channel)
            return 1;
    }
    return 0;
}

static int hasPort(int index) {
    DeviceTableLock lock;
    return deviceTable.entries[index].port[0] != 0;
}

// The entry for the next channel found: the searched one first, then a new one copied from
// the current target. A searched entry that is bound already keeps its channel and name, and
// the channel goes to a new entry. -1 when the table is full.
static int nextTarget(SearchTarget* search) {
    if (!search->used) {
        search->used = 1;
        search->target = search->searched;
        if (!hasPort(search->searched)) return search->target;
    }
    DeviceTableLock lock;
    if (deviceTable.entryCount >= DEVICE_TABLE_ENTRIES) {
        search->leftOut++;
        return -1;
    }
    int added = deviceTable.entryCount++;
    const DeviceEntry* from = &deviceTable.entries[search->target];
    DeviceEntry* entry = &deviceTable.entries[added];
    entry->address = from->address;
    entry->sppFound = from->sppFound;
    memcpy(entry->addressText, from->addressText, sizeof(entry->addressText));
    memcpy(entry->addressKey, from->addressKey, sizeof(entry->addressKey));
    search->target = added;
    return added;
}

static void nameTarget(ISdpRecord* record, const SearchTarget* search, int target) {
    ScopedNodeData serviceName;
    if (FAILED(record->GetAttribute(ATTRIBUTE_SERVICE_NAME, &serviceName.node)) ||
        serviceName.node.type != SDP_TYPE_STRING)
        return;
    WCHAR name[NAME_BUFFER_CHARS];
    decodeServiceName(serviceName.node.u.str.val, serviceName.node.u.str.length, name);
    // The whole field goes into the store: what follows the text must be zero characters, not
    // whatever this stack held before.
    WCHAR composed[ENTRY_NAME_CHARS];
    memset(composed, 0, sizeof(composed));
    _snwprintf(composed, ENTRY_NAME_CHARS - 1, u"%s(%s)", search->deviceName, name);
    composed[ENTRY_NAME_CHARS - 1] = 0;
    DeviceTableLock lock;
    memcpy(deviceTable.entries[target].name, composed, sizeof(composed));
}

// Walks one protocol descriptor for RFCOMM and the 8-bit channel after it.
static void takeChannels(ISdpRecord* record, ISdpNodeContainer* descriptor,
                         SearchTarget* search) {
    ULONG count = 0;
    descriptor->GetNodeCount(&count);
    for (ULONG k = 0; k < count; k++) {
        ScopedNodeData protocol;
        if (FAILED(descriptor->GetNode(k, &protocol.node))) continue;
        // The type is not examined: any value that reads as 0x0003 is taken for RFCOMM.
        if (protocol.node.u.uuid16 != RFCOMM_PROTOCOL_UUID16) continue;
        ScopedNodeData channel;
        if (k + 1 >= count || FAILED(descriptor->GetNode(k + 1, &channel.node)) ||
            channel.node.specificType != SDP_ST_UINT8) {
            NKDbgPrintfW(u"Drumveil: ERROR: Misformatted SDP Record\r\n");
            return;
        }
        if (isBoundService(search->address, channel.node.u.uint8)) continue;
        int target = nextTarget(search);
        if (target < 0) continue;
        {
            DeviceTableLock lock;
            deviceTable.entries[target].serverChannel = channel.node.u.uint8;
        }
        nameTarget(record, search, target);
    }
}

static void takeServices(ISdpRecord* record, SearchTarget* search) {
    if (!listsSerialPort(record)) return;
    ScopedNodeData protocols;
    if (FAILED(record->GetAttribute(ATTRIBUTE_PROTOCOL_LIST, &protocols.node)) ||
        !isContainer(&protocols.node))
        return;
    ISdpNodeContainer* list = protocols.node.u.container;
    ULONG count = 0;
    list->GetNodeCount(&count);
    for (ULONG i = 0; i < count; i++) {
        ScopedNodeData descriptor;
        if (FAILED(list->GetNode(i, &descriptor.node)) || !isContainer(&descriptor.node))
            continue;
        takeChannels(record, descriptor.node.u.container, search);
    }
}

static int findSerialPortClass(ISdpRecord** records, ULONG count) {
    int found = 0;
    for (ULONG i = 0; i < count; i++) {
        GUID serviceClass;
        memset(&serviceClass, 0, sizeof(serviceClass));
        if (SUCCEEDED(records[i]->GetServiceClass(&serviceClass)) &&
            serviceClass == serialPortClassUuid)
            found = 1;
    }
    return found;
}

// Everything the lookup answered, with COM initialised around it.
static void parseServices(HWND page, const BLOB* blob, int index) {
    HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ISdpRecord** records = nullptr;
    ULONG count = 0;
    HRESULT parsed = blob != nullptr
                         ? ServiceAndAttributeSearchParse(blob->pBlobData, blob->cbSize, &records,
                                                          &count)
                         : E_FAIL;
    if (parsed == E_FAIL || parsed == E_OUTOFMEMORY) {
        showErrorMessage(page, IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(u"Drumveil: ERROR: ServiceAndAttributeSearchParse\r\n");
    } else {
        int sppFound = findSerialPortClass(records, count);
        SearchTarget search;
        memset(&search, 0, sizeof(search));
        search.searched = index;
        {
            DeviceTableLock lock;
            deviceTable.entries[index].sppFound = (BYTE)sppFound;
            search.address = deviceTable.entries[index].address;
            memcpy(search.deviceName, deviceTable.entries[index].name,
                   (NAME_BUFFER_CHARS - 1) * sizeof(WCHAR));
        }
        if (!sppFound) {
            showErrorMessage(page, IDS_NO_SERIAL_SERVICE, IDS_APPLET_DESCRIPTION);
            NKDbgPrintfW(u"Drumveil: Device does not support SPP\r\n");
        } else {
            for (ULONG i = 0; i < count; i++) takeServices(records[i], &search);
            if (search.leftOut > 0)
                NKDbgPrintfW(u"Drumveil: ERROR: Device table full, %d not listed\r\n",
                             search.leftOut);
        }
    }
    for (ULONG i = 0; i < count; i++) records[i]->Release();
    if (records != nullptr) CoTaskMemFree(records);
    if (SUCCEEDED(initialised)) CoUninitialize();
}

void searchSppServices(HWND page, int index) {
    WCHAR addressText[ENTRY_KEY_CHARS];
    BT_ADDR address;
    {
        DeviceTableLock lock;
        memcpy(addressText, deviceTable.entries[index].addressText, sizeof(addressText));
        address = deviceTable.entries[index].address;
    }
    addressText[ENTRY_KEY_CHARS - 1] = 0;

    GUID queryClass = l2capProtocolUuid;
    WSAQUERYSETW query;
    memset(&query, 0, sizeof(query));
    query.dwSize = sizeof(query);
    query.dwNameSpace = NS_BTH;
    query.lpServiceClassId = &queryClass;
    query.lpszContext = addressText;

    handOverPin(address);

    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        int error = WSAGetLastError();
        showErrorMessage(page, IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(u"Could not initialize winsock! Error = %d\n", error);
        return;
    }
    HANDLE lookup = nullptr;
    if (WSALookupServiceBeginW(&query, 0, &lookup) == SOCKET_ERROR) {
        showErrorMessage(page, IDS_GENERAL_ERROR, IDS_ERROR_CAPTION);
        NKDbgPrintfW(u"Drumveil: ERROR: Could not discover services on device.\r\n");
        WSACleanup();
        return;
    }
    LookupResult result;
    memset(&result.query, 0, sizeof(result.query));
    result.query.dwSize = sizeof(result.query);
    result.query.dwNameSpace = NS_BTH;
    DWORD length = LOOKUP_BUFFER_BYTES;
    if (WSALookupServiceNextW(lookup, LUP_RETURN_BLOB, &length, &result.query) == SOCKET_ERROR) {
        showErrorMessage(page, IDS_CONNECT_FAILED, IDS_CONNECT_FAILED_CAPTION);
        NKDbgPrintfW(u"Drumveil: Error while discovering services on device\r\n");
        WSALookupServiceEnd(lookup);
        WSACleanup();
        return;
    }
    parseServices(page, result.query.lpBlob, index);
    WSALookupServiceEnd(lookup);
    WSACleanup();
}
