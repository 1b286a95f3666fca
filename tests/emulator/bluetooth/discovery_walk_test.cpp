// A whole discovery through the platform calls alone, made as the applet's inquiry, pairing
// and service search make them, on a worker of the control-panel host: what each step finds,
// and that every handle, module reference, Winsock start, COM initialisation, parser object and
// task allocation is given back.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "emulator/com/com_accounting.h"
#include "emulator/com/com_thread.h"
#include "emulator/kernel/kernel.h"
#include "emulator/kernel/modules.h"
#include "emulator/kernel/threads.h"
#include "platform/btdrt.h"
#include "platform/bthutil.h"
#include "platform/com.h"
#include "platform/kernel.h"
#include "platform/sdp.h"
#include "stack_fixture.h"

namespace pelmora::testing {
namespace {

using emu::com::ComAccounting;

// The twelve hex digits are the colon text without its colons: 0x0012ab34cd56 is
// 00:12:ab:34:cd:56.
constexpr BT_ADDR gps = 0x0012ab34cd56ull, scanner = 0x00809825a1b2ull, nameless = 0x000000000001ull;

// The radio starts off, so that the inquiry turns it on first. The scanner has two serial
// ports among other services; the GPS receiver names its class only by the 128-bit UUID.
const char* const neighbourhood = R"({
  "radio": {"mode": "off"},
  "devices": [
    {"address": "00:80:98:25:a1:b2", "name": "Scanner", "pin": "1234", "answerAfterMs": 100,
     "services": [{"classes": ["0x1101"], "rfcommChannel": 1, "name": "Port A"},
                  {"classes": ["0x1105"], "rfcommChannel": 9, "name": "OBEX"},
                  {"classes": ["0x1101"], "rfcommChannel": 3, "name": "Port B"}]},
    {"address": "00:12:ab:34:cd:56", "name": "GPS", "answerAfterMs": 50,
     "services": [{"classes": ["00001101-0000-1000-8000-00805f9b34fb"], "rfcommChannel": 2,
                   "name": "NMEA"}]},
    {"address": "00:00:00:00:00:01", "answerAfterMs": 150}
  ]})";

// A short UUID is widened by putting it in the first field of the Bluetooth base UUID; 0x0100
// becomes 00000100-0000-1000-8000-00805f9b34fb.
constexpr GUID l2capUuid = {0x00000100, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
constexpr GUID serialPortUuid = {0x00001101, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};

// The export as the function type it is, through void(*)() as the applet finds it.
template <class Function>
Function findFunction(HMODULE library, LPCWSTR name) {
    // A missing export stays null through both casts, so inquire and pair can test the result
    // before calling it.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddressW(library, name)));
}

// The lookup writes the query structure at the start of the buffer and puts the names, addresses
// and blob it points to in the bytes behind it. The union gives the buffer the alignment of the
// structure.
union LookupResult {
    WSAQUERYSETW query;
    BYTE bytes[5000];
};

// What the parser objects and the task allocator held at one point of the walk.
struct Held {
    std::map<std::string, std::size_t> objects;
    std::size_t allocations = 0;
};

Held heldNow() {
    return {ComAccounting::instance().liveObjectsByKind(), ComAccounting::instance().usage().liveAllocations};
}

// A node the parser handed out; its text is freed as the holder ends.
struct HeldNode {
    NodeData node;
    HeldNode() {
        // Starting as NIL keeps the destructor harmless when GetNode or GetAttribute fails and
        // leaves the node unfilled.
        std::memset(&node, 0, sizeof node);
        node.type = SDP_TYPE_NIL;
    }
    ~HeldNode() {
        // Text is the one thing freed here. A container pointer is not released, and the test
        // still expects no parser object to be left at the end.
        if ((node.type == SDP_TYPE_STRING || node.type == SDP_TYPE_URL) && node.u.str.val)
            CoTaskMemFree(node.u.str.val);
    }
};

struct FoundDevice {
    BT_ADDR address;
    std::u16string name;
    bool named;
};

struct FoundPort {
    int channel;
    std::string serviceName;
    bool operator==(const FoundPort&) const = default;
};

struct Walk {
    // The odd starting values here and below show a step that never ran: BthGetMode must overwrite
    // this one, and the worker must replace the 99 with its real count.
    DWORD modeBefore = 0xCCCCCCCC;
    std::vector<FoundDevice> devices;
    int pairingResult = -1;
    std::vector<FoundPort> scannerPorts, gpsPorts;
    std::vector<GUID> scannerClasses;
    Held whileParsed;    // records retrieved, the stream released, the array live
    Held whileNamed;     // and a service name's text
    unsigned comInitialisationsLeft = 99;
};

// Inquiry: Winsock up, the radio read (and switched on when off) through bthutil by ordinal,
// then one lookup walked to WSA_E_NO_MORE with a 5000-byte buffer.
void inquire(Walk& walk) {
    // An ASSERT in this function returns from it alone; the worker still goes on to pairing and
    // searching. Each LoadLibraryW has its own FreeLibrary, since the test later expects no module
    // reference to remain.
    WSADATA winsock;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
    HMODULE bthutil = LoadLibraryW(u"bthutil.dll");
    ASSERT_NE(bthutil, nullptr);
    auto getMode = findFunction<PFN_BthGetMode>(bthutil, MAKEINTRESOURCEW(2));
    ASSERT_NE(getMode, nullptr);
    getMode(&walk.modeBefore);
    FreeLibrary(bthutil);
    if (walk.modeBefore == BTH_POWER_OFF) {
        bthutil = LoadLibraryW(u"bthutil.dll");
        auto setMode = findFunction<PFN_BthSetMode>(bthutil, MAKEINTRESOURCEW(1));
        ASSERT_NE(setMode, nullptr);
        setMode(BTH_CONNECTABLE);
        FreeLibrary(bthutil);
    }
    WSAQUERYSETW query;
    std::memset(&query, 0, sizeof query);
    query.dwSize = sizeof query;
    query.dwNameSpace = NS_BTH;
    HANDLE lookup = nullptr;
    // LUP_CONTAINERS asks for devices in range, where the search further down asks one device for
    // its services.
    ASSERT_EQ(WSALookupServiceBeginW(&query, LUP_CONTAINERS, &lookup), 0) << WSAGetLastError();
    LookupResult result;
    for (;;) {
        // The last answer overwrote the structure, so its size and name space are set again for
        // every call. Clearing the header is enough, because the bytes behind it are reached
        // through pointers the next answer sets.
        std::memset(&result.query, 0, sizeof result.query);
        result.query.dwSize = sizeof result.query;
        result.query.dwNameSpace = NS_BTH;
        // The length is both input and output, so it must be the full buffer size again before
        // each call; otherwise a short answer would shrink the room for the next one.
        DWORD length = sizeof result;
        if (WSALookupServiceNextW(lookup, LUP_RETURN_NAME | LUP_RETURN_ADDR, &length, &result.query) != 0) {
            EXPECT_EQ(WSAGetLastError(), WSA_E_NO_MORE);
            break;
        }
        const auto* address = reinterpret_cast<const SOCKADDR_BTH*>(result.query.lpcsaBuffer->RemoteAddr.lpSockaddr);
        // A device without a name yields a null pointer. The named flag keeps that apart from an
        // empty name, and the text is copied because the next call reuses the buffer.
        const LPWSTR name = result.query.lpszServiceInstanceName;
        walk.devices.push_back({address->btAddr, name ? std::u16string(name) : u"", name != nullptr});
    }
    EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

// Pairing by PIN: btdrt.dll loaded, its five functions looked up by name, the old key revoked,
// the PIN handed over, a link made, authenticated and closed; the library freed.
int pair(BT_ADDR address, const char* pin) {
    HMODULE btdrt = LoadLibraryW(u"btdrt.dll");
    if (!btdrt) return -1;
    auto revoke = findFunction<PFN_BthRevokeLinkKey>(btdrt, u"BthRevokeLinkKey");
    auto setPin = findFunction<PFN_BthSetPIN>(btdrt, u"BthSetPIN");
    auto connect = findFunction<PFN_BthCreateACLConnection>(btdrt, u"BthCreateACLConnection");
    auto authenticate = findFunction<PFN_BthAuthenticate>(btdrt, u"BthAuthenticate");
    auto close = findFunction<PFN_BthCloseConnection>(btdrt, u"BthCloseConnection");
    // The result stays -1 when the library or one of its functions is missing, becomes -2 when the
    // link does not close, and is otherwise what connect or authenticate returned, with 0 for
    // success.
    int result = -1;
    if (revoke && setPin && connect && authenticate && close) {
        revoke(&address);
        // Seventeen zeroed bytes hold a PIN of up to sixteen characters and a terminator. The
        // length goes along separately, so "1234" is passed as 4.
        unsigned char bytes[17] = {};
        std::memcpy(bytes, pin, std::strlen(pin));
        setPin(&address, int(std::strlen(pin)), bytes);
        unsigned short link = 0;
        result = connect(&address, &link);
        if (result == 0) {
            // Authentication needs the link, and the link is closed whether or not it succeeds, so
            // a refused PIN does not leave a connection standing.
            result = authenticate(&address);
            if (close(link) != 0) result = -2;
        }
    }
    FreeLibrary(btdrt);
    return result;
}

HRESULT parseAnswer(UCHAR* bytes, ULONG size, ISdpRecord*** records, ULONG* count) {
    *records = nullptr;
    *count = 0;
    // Both outputs were cleared first, so after a failure the caller's loops run zero times and
    // CoTaskMemFree gets a null pointer, which it accepts. On success the caller owns the array
    // and one reference to each record in it.
    ISdpStream* stream = nullptr;
    HRESULT result = CoCreateInstance(CLSID_SdpStream, nullptr, CLSCTX_INPROC_SERVER, IID_ISdpStream,
                                      reinterpret_cast<void**>(&stream));
    if (FAILED(result) || !stream) return E_FAIL;
    ULONG found = 0;
    result = stream->Validate(bytes, size, nullptr);
    // Checks that the answer is a sequence of sequences, one for each record, and counts them in
    // found, which then sizes the array. The scanner's answer gives 3.
    if (SUCCEEDED(result)) result = stream->VerifySequenceOf(bytes, size, SDP_TYPE_SEQUENCE, nullptr, &found);
    // An answer with no records is a success with a null array and a count of 0.
    if (SUCCEEDED(result) && found > 0) {
        auto** array = static_cast<ISdpRecord**>(CoTaskMemAlloc(found * sizeof(ISdpRecord*)));
        if (!array) {
            result = E_OUTOFMEMORY;
        } else if (SUCCEEDED(result = stream->RetrieveRecords(bytes, size, array, &found))) {
            *records = array;
            *count = found;
        } else {
            // The array goes to the caller on success alone; on this path nobody else could free
            // it.
            CoTaskMemFree(array);
        }
    }
    // The records outlive the stream that made them. The test relies on this release when it
    // expects no SdpStream among the objects held after parsing.
    stream->Release();
    return result;
}

bool listsSerialPort(ISdpRecord* record) {
    HeldNode classes;
    // Attribute 1 is the service class list. A record without it, or with something other than a
    // container there, is not a serial port.
    if (FAILED(record->GetAttribute(1, &classes.node)) || classes.node.type != SDP_TYPE_CONTAINER) return false;
    ULONG count = 0;
    classes.node.u.container->GetNodeCount(&count);
    bool listed = false;
    for (ULONG i = 0; i < count; ++i) {
        HeldNode item;
        if (FAILED(classes.node.u.container->GetNode(i, &item.node))) continue;
        // A class may come as a 16-bit or as a 128-bit UUID, and specificType tells which union
        // member is valid. The scanner's ports match the first form and the GPS receiver's the
        // second.
        listed |= (item.node.specificType == SDP_ST_UUID16 && item.node.u.uuid16 == 0x1101) ||
                  (item.node.specificType == SDP_ST_UUID128 && item.node.u.uuid128 == serialPortUuid);
    }
    return listed;
}

// Every RFCOMM channel of the record's protocol descriptors, with the record's name.
void takeChannels(ISdpRecord* record, std::vector<FoundPort>& ports, Walk& walk) {
    HeldNode protocols;
    // Attribute 4 is the protocol descriptor list: a container of containers, each with a protocol
    // UUID followed by its parameters.
    if (FAILED(record->GetAttribute(4, &protocols.node)) || protocols.node.type != SDP_TYPE_CONTAINER) return;
    ULONG descriptors = 0;
    protocols.node.u.container->GetNodeCount(&descriptors);
    for (ULONG i = 0; i < descriptors; ++i) {
        HeldNode descriptor;
        if (FAILED(protocols.node.u.container->GetNode(i, &descriptor.node)) ||
            descriptor.node.type != SDP_TYPE_CONTAINER)
            continue;
        ULONG count = 0;
        descriptor.node.u.container->GetNodeCount(&count);
        // The channel is the node after the protocol, so k stops one before the last. For RFCOMM
        // with channel 2, count is 2 and k = 0 reads the channel at node 1. Writing k + 1 < count,
        // not k < count - 1, keeps an empty descriptor from wrapping the unsigned count.
        for (ULONG k = 0; k + 1 < count; ++k) {
            HeldNode protocol, channel;
            descriptor.node.u.container->GetNode(k, &protocol.node);
            if (protocol.node.u.uuid16 != 0x0003) continue;
            if (FAILED(descriptor.node.u.container->GetNode(k + 1, &channel.node)) ||
                channel.node.specificType != SDP_ST_UINT8)
                continue;
            FoundPort port{channel.node.u.uint8, {}};
            HeldNode name;
            // Attribute 256 (0x0100) is the service name in the record's primary language. A port
            // without one is still listed, with an empty name.
            if (SUCCEEDED(record->GetAttribute(256, &name.node)) && name.node.type == SDP_TYPE_STRING) {
                // The text is taken by its stated length, without relying on a terminator, and
                // copied because the holder frees it at the end of this pass.
                port.serviceName.assign(name.node.u.str.val, name.node.u.str.length);
                // Sampled while name still holds its text, so the count shows two allocations: the
                // record array and this text. The emptiness test keeps the first sample, from the
                // scanner's "Port A".
                if (walk.whileNamed.objects.empty()) walk.whileNamed = heldNow();
            }
            ports.push_back(port);
        }
    }
}

// The SPP search: the PIN handed over again, Winsock up, one lookup of the L2CAP class for the
// device's colon text, one blob answer; COM around the parse; everything given back in
// reverse order.
void searchServices(BT_ADDR address, const char16_t* colonText, const char* pin,
                    std::vector<FoundPort>& ports, std::vector<GUID>* classes, Walk& walk) {
    GUID queryClass = l2capUuid;
    WCHAR context[18];
    // Copies exactly 18 characters, the 17 of the colon text and its terminator, so colonText must
    // be in the full two-digit form. The local copy is writable, as lpszContext requires.
    std::memcpy(context, colonText, sizeof context);
    WSAQUERYSETW query;
    std::memset(&query, 0, sizeof query);
    query.dwSize = sizeof query;
    query.dwNameSpace = NS_BTH;
    query.lpServiceClassId = &queryClass;
    query.lpszContext = context;
    // A null PIN skips this step, as for the GPS receiver, which the test never pairs.
    if (pin) {
        HMODULE btdrt = LoadLibraryW(u"btdrt.dll");
        auto setPin = findFunction<PFN_BthSetPIN>(btdrt, u"BthSetPIN");
        unsigned char bytes[17] = {};
        std::memcpy(bytes, pin, std::strlen(pin));
        EXPECT_EQ(setPin(&address, int(std::strlen(pin)), bytes), 0);
        FreeLibrary(btdrt);
    }
    WSADATA winsock;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &winsock), 0);
    HANDLE lookup = nullptr;
    ASSERT_EQ(WSALookupServiceBeginW(&query, 0, &lookup), 0) << WSAGetLastError();
    LookupResult result;
    std::memset(&result.query, 0, sizeof result.query);
    result.query.dwSize = sizeof result.query;
    result.query.dwNameSpace = NS_BTH;
    DWORD length = sizeof result;
    ASSERT_EQ(WSALookupServiceNextW(lookup, LUP_RETURN_BLOB, &length, &result.query), 0) << WSAGetLastError();

    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_OK, not S_FALSE, shows that COM was not already initialised on this thread. The second
    // search gets it too, provided the first one gave back its initialisation.
    EXPECT_EQ(initialised, S_OK);
    ISdpRecord** records = nullptr;
    ULONG count = 0;
    EXPECT_EQ(parseAnswer(result.query.lpBlob->pBlobData, result.query.lpBlob->cbSize, &records, &count), S_OK);
    // Kept from the first search alone, before any attribute is read. At this point the scanner's
    // three records are live and the array is the single task allocation.
    if (walk.whileParsed.objects.empty()) walk.whileParsed = heldNow();
    for (ULONG i = 0; i < count; ++i) {
        GUID serviceClass{};
        EXPECT_EQ(records[i]->GetServiceClass(&serviceClass), S_OK);
        // Classes are noted for every record, before the serial port filter, so the OBEX service
        // appears here but not among the ports.
        if (classes) classes->push_back(serviceClass);
    }
    for (ULONG i = 0; i < count; ++i)
        if (listsSerialPort(records[i])) takeChannels(records[i], ports, walk);
    // The records go before the array that points to them, and both before CoUninitialize, after
    // which the thread should hold no parser object.
    for (ULONG i = 0; i < count; ++i) records[i]->Release();
    CoTaskMemFree(records);
    if (SUCCEEDED(initialised)) CoUninitialize();
    EXPECT_EQ(WSALookupServiceEnd(lookup), 0);
    EXPECT_EQ(WSACleanup(), 0);
}

class DiscoveryWalkTest : public StackFixture {
protected:
    DiscoveryWalkTest() { useWorld(neighbourhood); }
};

TEST_F(DiscoveryWalkTest, InquiryPairingAndServiceSearchGiveBackEverything) {
    auto& kernel = emu::kernel::kernel();
    auto& modules = device_.handheld().get<emu::kernel::Modules>();
    auto applet = kernel.processes().create(u"ctlpnl.exe");
    // The baselines are taken after the process is created, so what that adds is not mistaken for
    // something the walk left behind.
    const std::size_t handlesBefore = kernel.handles().size();
    const std::size_t modulesBefore = modules.loadedCount();
    ASSERT_TRUE(ComAccounting::instance().usage().clean());

    Walk walk;
    HMODULE btdrt = nullptr, bthutil = nullptr;
    auto worker = device_.handheld().get<emu::kernel::Threads>().start(
        [&]() -> DWORD {
            inquire(walk);
            walk.pairingResult = pair(scanner, "1234");
            searchServices(scanner, u"00:80:98:25:a1:b2", "1234", walk.scannerPorts, &walk.scannerClasses, walk);
            searchServices(gps, u"00:12:ab:34:cd:56", nullptr, walk.gpsPorts, nullptr, walk);
            // The count belongs to the calling thread, so it has to be read on the worker and not
            // after the wait.
            walk.comInitialisationsLeft = emu::com::initialisationsOfThisThread();
            // Handles only, to ask how many references this process still holds.
            btdrt = LoadLibraryW(u"btdrt.dll");
            bthutil = LoadLibraryW(u"bthutil.dll");
            FreeLibrary(btdrt);
            FreeLibrary(bthutil);
            return 0;
        },
        false, applet);
    // The results in walk are read once the worker has ended, so the two threads never use it at
    // the same time.
    ASSERT_EQ(worker->wait(10000), DWORD(WAIT_OBJECT_0));

    // What the walk found.
    EXPECT_EQ(walk.modeBefore, DWORD(BTH_POWER_OFF));
    EXPECT_EQ(stack().radioMode(), emu::bluetooth::RadioMode::connectable) << "the inquiry turned the radio on";
    ASSERT_EQ(walk.devices.size(), 3u);
    // Devices come in the order they answer, after 50, 100 and 150 ms, and not in the order of the
    // world text, which lists the scanner first.
    EXPECT_EQ(walk.devices[0].address, gps);
    EXPECT_EQ(walk.devices[0].name, u"GPS");
    EXPECT_EQ(walk.devices[1].address, scanner);
    EXPECT_EQ(walk.devices[1].name, u"Scanner");
    EXPECT_EQ(walk.devices[2].address, nameless);
    EXPECT_FALSE(walk.devices[2].named);
    EXPECT_EQ(walk.pairingResult, 0);
    EXPECT_TRUE(stack().hasLinkKey(scanner));
    EXPECT_TRUE(stack().pins().holds(scanner, "1234"));
    EXPECT_EQ(stack().linkCount(), 0u) << "the pairing link was closed";
    EXPECT_EQ(walk.scannerPorts, (std::vector<FoundPort>{{1, "Port A"}, {3, "Port B"}}));
    ASSERT_EQ(walk.scannerClasses.size(), 3u);
    EXPECT_EQ(walk.scannerClasses[0], serialPortUuid);
    EXPECT_EQ(walk.scannerClasses[1].Data1, 0x1105u) << "OBEX, widened to 128 bits";
    EXPECT_EQ(walk.gpsPorts, (std::vector<FoundPort>{{2, "NMEA"}})) << "found by its 128-bit class";

    // Objects were alive during the parse, so the counts below show them given back.
    EXPECT_EQ(walk.whileParsed.objects["SdpRecord"], 3u);
    // Asks whether the key exists, since a kind without live objects is expected to be absent from
    // the map, not listed with 0.
    EXPECT_EQ(walk.whileParsed.objects.count("SdpStream"), 0u) << "released once the records were out";
    EXPECT_GT(walk.whileParsed.objects["SdpNodeContainer"], 0u);
    EXPECT_EQ(walk.whileParsed.allocations, 1u) << "the record array";
    EXPECT_EQ(walk.whileNamed.allocations, 2u) << "the record array and the service name's text";

    const auto usage = ComAccounting::instance().usage();
    EXPECT_TRUE(ComAccounting::instance().liveObjectsByKind().empty());
    EXPECT_EQ(usage.liveAllocations, 0u);
    EXPECT_EQ(usage.liveBytes, 0u);
    EXPECT_EQ(usage.foreignFrees, 0u);
    EXPECT_EQ(walk.comInitialisationsLeft, 0u);
    EXPECT_EQ(emu::bluetooth::BluetoothStack::winsock(*applet).startCount(), 0);
    EXPECT_EQ(modules.referenceCount(btdrt, applet->id()), 0u);
    EXPECT_EQ(modules.referenceCount(bthutil, applet->id()), 0u);
    EXPECT_EQ(modules.loadedCount(), modulesBefore);
    EXPECT_EQ(kernel.handles().size(), handlesBefore) << "every lookup ended";
}

}  // namespace
}  // namespace pelmora::testing
