/*
 * Turns one data element into a flat tree of nodes and hands its values to COM callers.
 * NodeTree::build copies the bytes and lays out the nodes from a work list; each nested container
 * gets a NodeContainer that refers back to the tree and counts its references on the owner.
 * Callers reach values through NodeContainer::GetNode or through the record, and both go by way of
 * NodeTree::copyOut. Nodes name their children and text by index, so the node array may move while
 * it grows; after build nothing changes it.
 */
#include "sdp_nodes.h"

#include <cstring>

#include "com/com_accounting.h"

namespace pelmora::emu::sdp {

namespace {

constexpr char containerKindName[] = "SdpNodeContainer";

// The kind goes in the low byte and the size index in the high byte: a 16-bit unsigned number
// (size index 1) gives 0x0110, a 32-bit UUID (size index 2) 0x0230. Every other type would come
// out as a UUID, so this is only for numbers and UUIDs.
USHORT specificTypeOf(const Element& element) {
    const USHORT kind = element.typeCode == unsignedType ? 0x10
                        : element.typeCode == signedType ? 0x20
                                                         : 0x30;
    return USHORT(kind | (element.sizeIndex << 8));
}

// The first three fields are numbers in host order and so are converted from big-endian; Data4 is
// a byte array and is copied unchanged. `bytes` must hold 16 bytes.
GUID guidFromBytes(std::span<const BYTE> bytes) {
    GUID guid{};
    guid.Data1 = DWORD(bigEndian(bytes.subspan(0, 4)));
    guid.Data2 = WORD(bigEndian(bytes.subspan(4, 2)));
    guid.Data3 = WORD(bigEndian(bytes.subspan(6, 2)));
    std::memcpy(guid.Data4, bytes.data() + 8, 8);
    return guid;
}

// Signed numbers and short UUIDs are also stored through the unsigned member of their width and
// read back under another name, as GetServiceClass does with uuid16. This relies on the union's
// members sharing storage.
void storeNumber(const Element& element, NodeDataUnion& value) {
    const auto bytes = element.value;
    switch (element.valueBytes) {
    case 1: value.uint8 = bytes[0]; break;
    case 2: value.uint16 = USHORT(bigEndian(bytes)); break;
    case 4: value.uint32 = ULONG(bigEndian(bytes)); break;
    case 8: value.uint64 = bigEndian(bytes); break;
    case 16:
        value.uint128.HighPart = bigEndian(bytes.subspan(0, 8));
        value.uint128.LowPart = bigEndian(bytes.subspan(8, 8));
        break;
    }
}

}  // namespace

// Puts the value into the first field of the Bluetooth base UUID: 0x1101 becomes
// 00001101-0000-1000-8000-00805F9B34FB.
GUID uuidFromShort(ULONG value) {
    return {value, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

// A leaf, or a container whose nodes the caller reads.
Node NodeTree::nodeOf(const Element& element) {
    Node node;
    switch (element.typeCode) {
    case nilType:
        break;
    case unsignedType:
    case signedType:
        node.type = element.typeCode == unsignedType ? SDP_TYPE_UINT : SDP_TYPE_INT;
        node.specificType = specificTypeOf(element);
        storeNumber(element, node.scalar);
        break;
    case uuidType:
        node.type = SDP_TYPE_UUID;
        node.specificType = specificTypeOf(element);
        if (element.valueBytes == 16)
            node.scalar.uuid128 = guidFromBytes(element.value);
        else
            storeNumber(element, node.scalar);
        break;
    case textType:
    case urlType:
        node.type = element.typeCode == textType ? SDP_TYPE_STRING : SDP_TYPE_URL;
        // A pointer difference, so the element must have been read from bytes_. That is why build
        // reads the top element a second time, from its copy.
        node.first = ULONG(element.value.data() - bytes_.data());
        node.count = ULONG(element.valueBytes);
        break;
    case booleanType:
        node.type = SDP_TYPE_BOOLEAN;
        node.scalar.booleanVal = element.value[0];
        break;
    case sequenceType:
    case alternativeType:
        node.type = SDP_TYPE_CONTAINER;
        node.containerKind = element.typeCode == sequenceType ? NodeContainerTypeSequence
                                                              : NodeContainerTypeAlternative;
        break;
    }
    return node;
}

// Each container's nodes are read in one go and put side by side; its nested containers wait
// on a list of their own until their turn.
std::unique_ptr<NodeTree> NodeTree::build(std::span<const BYTE> bytes, IUnknown& owner) {
    auto top = readElement(bytes);
    // Bytes left over after the element are refused just like an element cut short.
    if (!top || top->totalBytes() != bytes.size()) return nullptr;
    auto tree = std::make_unique<NodeTree>();
    tree->bytes_.assign(bytes.begin(), bytes.end());
    const std::span<const BYTE> copy(tree->bytes_);
    tree->nodes_.reserve(bytes.size() / 3 + 1);  // a typical element takes about three bytes
    tree->nodes_.push_back(tree->nodeOf(*readElement(copy)));
    if (!top->isContainer()) return tree;

    // The container is named by index because adding nodes can move the array. `value` points into
    // bytes_, which no longer changes.
    struct Waiting {
        std::size_t node;
        std::span<const BYTE> value;
    };
    std::vector<Waiting> waiting{{0, copy.subspan(top->headerBytes, top->valueBytes)}};
    while (!waiting.empty()) {
        const Waiting current = waiting.back();
        waiting.pop_back();
        // For 35 08 09 00 01 35 03 19 11 01 the root is node 0, its number and inner sequence are
        // nodes 1 and 2 (first 1, count 2), and the UUID is node 3 (first 3, count 1).
        const std::size_t first = tree->nodes_.size();
        for (auto rest = current.value; !rest.empty();) {
            auto element = readElement(rest);
            if (!element) return nullptr;  // the tree gives back what was made
            tree->nodes_.push_back(tree->nodeOf(*element));
            // Only queued: reading it now would put its nodes between its siblings, and nodesOf
            // needs each container's nodes in one unbroken run.
            if (element->isContainer()) waiting.push_back({tree->nodes_.size() - 1, element->value});
            rest = rest.subspan(element->totalBytes());
        }
        // This reference is taken after the round's last push_back, which could have moved the
        // array. first and count must be set before the NodeContainer is made, as it copies them.
        // containers_ is a deque, so pointers to earlier objects stay valid as it grows.
        Node& container = tree->nodes_[current.node];
        container.first = ULONG(first);
        container.count = ULONG(tree->nodes_.size() - first);
        if (current.node != 0) container.container = &tree->containers_.emplace_back(*tree, container, owner);
    }
    return tree;
}

HRESULT NodeTree::copyOut(const Node& node, NodeData* out) const {
    // Cleared first, with the type written last, so that a failed allocation leaves no half-filled
    // node.
    std::memset(out, 0, sizeof *out);
    if (node.type == SDP_TYPE_STRING || node.type == SDP_TYPE_URL) {
        auto* text = static_cast<CHAR*>(CoTaskMemAlloc(node.count + 1));
        if (!text) return E_OUTOFMEMORY;
        std::memcpy(text, bytes_.data() + node.first, node.count);
        text[node.count] = 0;
        SdpString& value = node.type == SDP_TYPE_STRING ? out->u.str : out->u.url;
        value.val = text;
        value.length = node.count;
    } else if (node.type == SDP_TYPE_CONTAINER) {
        out->u.container = node.container;
    } else {
        out->u = node.scalar;
    }
    out->type = node.type;
    out->specificType = node.specificType;
    return S_OK;
}

// Takes no reference on the owner: the owner holds the tree, so a counted one would keep both
// alive for good.
NodeContainer::NodeContainer(const NodeTree& tree, const Node& node, IUnknown& owner)
    : tree_(tree), owner_(owner), first_(node.first), count_(node.count), kind_(node.containerKind) {
    com::ComAccounting::instance().objectMade(containerKindName);
}

NodeContainer::~NodeContainer() { com::ComAccounting::instance().objectGone(containerKindName); }

HRESULT NodeContainer::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISdpNodeContainer) {
        *ppvObject = static_cast<ISdpNodeContainer*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG NodeContainer::AddRef() { return owner_.AddRef(); }
// The last release can destroy the record and this container with it, so nothing here may be
// touched after the call.
ULONG NodeContainer::Release() { return owner_.Release(); }

HRESULT NodeContainer::GetType(NodeContainerType* pType) {
    if (!pType) return E_POINTER;
    *pType = kind_;
    return S_OK;
}

HRESULT NodeContainer::GetNode(ULONG nodeIndex, NodeData* pData) {
    if (!pData) return E_POINTER;
    // The index counts within this container: with first_ 3 and count_ 1, index 0 is the tree's
    // node 3 and index 1 is refused.
    if (nodeIndex >= count_) {
        std::memset(pData, 0, sizeof *pData);
        return E_INVALIDARG;
    }
    return tree_.copyOut(tree_.nodesOf(first_, count_)[nodeIndex], pData);
}

HRESULT NodeContainer::GetNodeCount(ULONG* pNodeCount) {
    if (!pNodeCount) return E_POINTER;
    *pNodeCount = count_;
    return S_OK;
}

}  // namespace pelmora::emu::sdp
