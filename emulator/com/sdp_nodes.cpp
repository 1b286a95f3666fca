/*
 * Turns element bytes into a tree of nodes, copies single nodes out to callers and takes the tree
 * down again. buildNode reads each element with readElement, makes its node with nodeOf and hangs
 * it in the container being filled. Both building and destruction use an explicit list instead of
 * recursion. Containers are reference counted, and a parent's node holds a reference to each
 * nested one.
 */
#include "sdp_nodes.h"

#include <cstring>

namespace pelmora::emu::sdp {

namespace {

USHORT specificTypeOf(const Element& element) {
    const USHORT kind = element.typeCode == unsignedType ? 0x10
                        : element.typeCode == signedType ? 0x20
                                                         : 0x30;
    // The size index goes in the high byte: a 16-bit unsigned integer gives 0x110, a 128-bit UUID
    // 0x430.
    return USHORT(kind | (element.sizeIndex << 8));
}

GUID guidFromBytes(std::span<const BYTE> bytes) {
    GUID guid{};
    guid.Data1 = DWORD(bigEndian(bytes.subspan(0, 4)));
    guid.Data2 = WORD(bigEndian(bytes.subspan(4, 2)));
    guid.Data3 = WORD(bigEndian(bytes.subspan(6, 2)));
    // Data4 is a byte array and keeps the order of the stream; the three fields before it are
    // integers and must be converted.
    std::memcpy(guid.Data4, bytes.data() + 8, 8);
    return guid;
}

void storeNumber(const Element& element, NodeDataUnion& value) {
    const auto bytes = element.value;
    // readElement lets through only these sizes for numbers, and 2, 4 or 16 for UUIDs.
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

// A leaf, or an empty container the caller fills.
Node nodeOf(const Element& element) {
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
        node.text.assign(element.value.begin(), element.value.end());
        break;
    case booleanType:
        node.type = SDP_TYPE_BOOLEAN;
        // The byte is there: readElement accepts a boolean only with size index 0, which is one
        // byte.
        node.scalar.booleanVal = element.value[0];
        break;
    case sequenceType:
    case alternativeType: {
        node.type = SDP_TYPE_CONTAINER;
        auto* container = com::makeComObject<NodeContainer>(
            element.typeCode == sequenceType ? NodeContainerTypeSequence
                                             : NodeContainerTypeAlternative);
        if (!container) throw std::bad_alloc();
        // Adopts the reference the container was born with; an AddRef here would leak it.
        node.container = com::ComReference<ISdpNodeContainer>(container);
        break;
    }
    }
    return node;
}

}  // namespace

GUID uuidFromShort(ULONG value) {
    // Puts the short value in front of the Bluetooth base UUID: 0x1101 becomes
    // 00001101-0000-1000-8000-00805F9B34FB.
    return {value, 0x0000, 0x1000, {0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
}

HRESULT copyNodeOut(const Node& node, NodeData* out) {
    std::memset(out, 0, sizeof *out);
    if (node.type == SDP_TYPE_STRING || node.type == SDP_TYPE_URL) {
        auto* text = static_cast<CHAR*>(CoTaskMemAlloc(ULONG(node.text.size() + 1)));
        if (!text) return E_OUTOFMEMORY;
        std::memcpy(text, node.text.data(), node.text.size());
        text[node.text.size()] = 0;
        SdpString& value = node.type == SDP_TYPE_STRING ? out->u.str : out->u.url;
        value.val = text;
        value.length = ULONG(node.text.size());
    } else if (node.type == SDP_TYPE_CONTAINER) {
        // This pointer is borrowed, so it lasts only as long as something holds the container. A
        // caller that wants it longer must AddRef it.
        out->u.container = node.container.get();
    } else {
        out->u = node.scalar;
    }
    // The types are set last, so an early return on failed allocation leaves them zero.
    out->type = node.type;
    out->specificType = node.specificType;
    return S_OK;
}

std::optional<Node> buildNode(std::span<const BYTE> bytes) {
    auto top = readElement(bytes);
    // Bytes left over after the top element are refused as well.
    if (!top || top->totalBytes() != bytes.size()) return std::nullopt;
    Node root = nodeOf(*top);
    if (!top->isContainer()) return root;

    // The raw pointer is kept alive by the tree under `root`; `rest` is the part of its value not
    // yet read.
    struct Open {
        NodeContainer* container;
        std::span<const BYTE> rest;
    };
    std::vector<Open> open{{static_cast<NodeContainer*>(root.container.get()), top->value}};
    while (!open.empty()) {
        if (open.back().rest.empty()) {
            open.pop_back();
            continue;
        }
        auto element = readElement(open.back().rest);
        if (!element) return std::nullopt;  // `root` gives back what was built
        // Must come before the push below, after which back() would be the nested container and
        // the parent would read this element again.
        open.back().rest = open.back().rest.subspan(element->totalBytes());
        Node node = nodeOf(*element);
        // Taken before the node is moved, which empties its reference. The container itself stays
        // where it is on the heap, so the pointer remains good.
        auto* nested = static_cast<NodeContainer*>(node.container.get());
        open.back().container->nodes().push_back(std::move(node));
        // The nested container is filled before its parent goes on, and each keeps its elements in
        // stream order.
        if (nested) open.push_back({nested, element->value});
    }
    return root;
}

// Nested containers held by nothing else go one by one, never by recursion.
NodeContainer::~NodeContainer() {
    std::vector<com::ComReference<ISdpNodeContainer>> pending;
    auto takeNested = [&](std::vector<Node>& nodes) {
        for (auto& node : nodes)
            if (node.container) pending.push_back(std::move(node.container));
        // The containers were moved to `pending`, so clearing the nodes starts no nested
        // destructor.
        nodes.clear();
    };
    takeNested(nodes_);
    while (!pending.empty()) {
        com::ComReference<ISdpNodeContainer> next = std::move(pending.back());
        pending.pop_back();
        ISdpNodeContainer* nested = next.get();
        // AddRef reports the count: 2 means that `next` held the only other reference. Then the
        // children are taken out first, and the container is empty when `next` releases it at the
        // end of this pass. With a higher count somebody else still uses it, and its nodes stay.
        const ULONG references = nested->AddRef();
        nested->Release();
        if (references == 2) takeNested(static_cast<NodeContainer*>(nested)->nodes());
    }
}

HRESULT NodeContainer::GetType(NodeContainerType* pType) {
    if (!pType) return E_POINTER;
    *pType = kind_;
    return S_OK;
}

HRESULT NodeContainer::GetNode(ULONG nodeIndex, NodeData* pData) {
    if (!pData) return E_POINTER;
    // An index out of range also clears the output, so the caller finds no stale pointers in it.
    if (nodeIndex >= nodes_.size()) {
        std::memset(pData, 0, sizeof *pData);
        return E_INVALIDARG;
    }
    return copyNodeOut(nodes_[nodeIndex], pData);
}

HRESULT NodeContainer::GetNodeCount(ULONG* pNodeCount) {
    if (!pNodeCount) return E_POINTER;
    *pNodeCount = ULONG(nodes_.size());
    return S_OK;
}

}  // namespace pelmora::emu::sdp
