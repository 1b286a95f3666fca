/*
 * Turns the bytes of an SDP answer into record objects and picks the serial port services out of
 * them. The parser yields an array of records; collectSerialPorts takes each one through its class
 * list, its protocol list, the descriptors in that list and at last the channel and name, adding
 * to the caller's FoundServices. Nodes read on the way sit in ScopedNodeData, which frees their
 * strings. Parsing creates a COM object, so COM must be initialised on the calling thread first.
 */
#include "applet/spp_records.h"

#include <cstring>

#include "applet/service_name.h"
#include "common/debug_lines.h"
#include "platform/kernel.h"
#include "platform/winsock_lookup.h"

#define ATTRIBUTE_SERVICE_CLASS_LIST 1
#define ATTRIBUTE_PROTOCOL_LIST 4
#define ATTRIBUTE_SERVICE_NAME 256
#define SPP_CLASS_16 0x1101

// The 16-bit class 0x1101 written out in full: a short UUID fills the low half of the first group
// of the Bluetooth base UUID, which gives 00001101-0000-1000-8000-00805F9B34FB. Records may carry
// either form.
static const GUID serialPortClassUuid = {
    0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// One node the parser handed out. A text or URL value is the caller's and is freed when the
// holder ends; a container stays its record's.
struct ScopedNodeData {
    NodeData node;
    // Starts as a NIL node, so that after a failed read the destructor finds no string to free and
    // isContainer answers 0.
    ScopedNodeData() {
        memset(&node, 0, sizeof(node));
        node.type = SDP_TYPE_NIL;
    }
    // The type is tested before `u.str` is touched, because the union holds a pointer there only
    // for strings and URLs.
    ~ScopedNodeData() {
        if ((node.type == SDP_TYPE_STRING || node.type == SDP_TYPE_URL) && node.u.str.val)
            CoTaskMemFree(node.u.str.val);
    }
    // A copy would free the same string a second time.
    ScopedNodeData(const ScopedNodeData&) = delete;
    ScopedNodeData& operator=(const ScopedNodeData&) = delete;
};

// Checks the bytes, counts the elements of the outer sequence, allocates one pointer for each and
// has the stream fill them. The outputs are set only after the last step succeeds. A valid but
// empty answer succeeds with a null array and 0 records, so callers must accept null on success.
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
            // `count` goes in by address, and the value the call leaves in it becomes
            // `*recordCount`.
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

// Asks each record for its single service class, while listsSerialPort goes through the whole
// class list. A record whose class cannot be read is passed over, and no records give 0.
int offersSerialPort(ISdpRecord** records, ULONG count) {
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

// Must hold before `u.container` is used: the union member means something only for this type, and
// it may still be null.
static int isContainer(const NodeData* node) {
    return node->type == SDP_TYPE_CONTAINER && node->u.container != nullptr;
}

// Record `record` lists the SPP class among its service classes.
static int listsSerialPort(ISdpRecord* record) {
    ScopedNodeData classes;
    if (FAILED(record->GetAttribute(ATTRIBUTE_SERVICE_CLASS_LIST, &classes.node)) ||
        !isContainer(&classes.node)) {
        NKDbgPrintfW(DEBUG_NO_CLASS_LIST);
        return 0;
    }
    ULONG count = 0;
    classes.node.u.container->GetNodeCount(&count);
    int found = 0;
    for (ULONG i = 0; i < count; i++) {
        // Made anew on each pass, so a string from one node is freed before the next is read.
        ScopedNodeData item;
        if (FAILED(classes.node.u.container->GetNode(i, &item.node))) continue;
        const NodeData* node = &item.node;
        // `specificType` decides which union member is compared: 0x1101 as a 16-bit value, or the
        // full GUID as a 128-bit one.
        if (node->specificType == SDP_ST_UUID16 && node->u.uuid16 == SPP_CLASS_16) {
            NKDbgPrintfW(DEBUG_SPP_FOUND);
            found = 1;
        } else if (node->specificType == SDP_ST_UUID128 &&
                   node->u.uuid128 == serialPortClassUuid) {
            NKDbgPrintfW(DEBUG_SPP_128_FOUND);
            found = 1;
        }
    }
    return found;
}

// The service on `channel`, named when the record carries a service name.
static void addService(ISdpRecord* record, int channel, const WCHAR* deviceName,
                       FoundServices* found) {
    // A full table drops the service but counts it in `leftOut`; the entries already there stay as
    // they are.
    if (found->count >= DEVICE_TABLE_ENTRIES) {
        found->leftOut++;
        return;
    }
    FoundService* service = &found->services[found->count++];
    // Zeroing leaves the name empty. The entry is counted by now, so a record without a readable
    // name still yields its channel, just unnamed.
    memset(service, 0, sizeof(*service));
    service->serverChannel = channel;
    ScopedNodeData serviceName;
    if (FAILED(record->GetAttribute(ATTRIBUTE_SERVICE_NAME, &serviceName.node)) ||
        serviceName.node.type != SDP_TYPE_STRING)
        return;
    WCHAR name[NAME_BUFFER_CHARS];
    decodeServiceName(serviceName.node.u.str.val, serviceName.node.u.str.length, name);
    // Device "Serial Adapter" with service "Port" becomes "Serial Adapter(Port)", cut to
    // ENTRY_NAME_CHARS - 1 characters.
    composeServiceName(deviceName, name, service->name, ENTRY_NAME_CHARS);
}

// Walks one protocol descriptor for RFCOMM and the 8-bit channel after it.
static void takeChannels(ISdpRecord* record, ISdpNodeContainer* descriptor,
                         const WCHAR* deviceName, FoundServices* found) {
    ULONG count = 0;
    descriptor->GetNodeCount(&count);
    // In a descriptor of UUID 0x0003 followed by UINT8 5, `count` is 2: k = 0 matches, node 1 is
    // read as the channel and addService gets 5.
    for (ULONG k = 0; k < count; k++) {
        ScopedNodeData protocol;
        if (FAILED(descriptor->GetNode(k, &protocol.node))) continue;
        // The type is not examined: any value that reads as 0x0003 is taken for RFCOMM.
        if (protocol.node.u.uuid16 != RFCOMM_PROTOCOL_UUID16) continue;
        ScopedNodeData channel;
        // The bound is tested first, so GetNode is not asked for a node past the end. Returning
        // gives up this descriptor only: takeServices goes on with the next, and services already
        // added stay.
        if (k + 1 >= count || FAILED(descriptor->GetNode(k + 1, &channel.node)) ||
            channel.node.specificType != SDP_ST_UINT8) {
            NKDbgPrintfW(DEBUG_MISFORMATTED_RECORD);
            return;
        }
        addService(record, channel.node.u.uint8, deviceName, found);
    }
}

// A record that does not list SPP adds nothing, even if it has an RFCOMM channel. Nodes that are
// not containers are skipped one by one.
static void takeServices(ISdpRecord* record, const WCHAR* deviceName, FoundServices* found) {
    if (!listsSerialPort(record)) return;
    ScopedNodeData protocols;
    if (FAILED(record->GetAttribute(ATTRIBUTE_PROTOCOL_LIST, &protocols.node)) ||
        !isContainer(&protocols.node))
        return;
    // Borrowed from the record, so it is not released here.
    ISdpNodeContainer* list = protocols.node.u.container;
    ULONG count = 0;
    list->GetNodeCount(&count);
    for (ULONG i = 0; i < count; i++) {
        ScopedNodeData descriptor;
        if (FAILED(list->GetNode(i, &descriptor.node)) || !isContainer(&descriptor.node))
            continue;
        takeChannels(record, descriptor.node.u.container, deviceName, found);
    }
}

// Appends to `found` without clearing it; the caller must have zeroed it beforehand, as
// searchSppServices does.
void collectSerialPorts(ISdpRecord** records, ULONG count, const WCHAR* deviceName,
                        FoundServices* found) {
    for (ULONG i = 0; i < count; i++) takeServices(records[i], deviceName, found);
}
