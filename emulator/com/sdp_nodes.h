// The nodes of SDP data elements: a value each, sequences and alternatives as node containers
// that own their nodes. Built without recursion, so that any depth of nesting the bytes hold
// costs heap, not stack.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "com_object.h"
#include "platform/sdp.h"
#include "sdp_element.h"

namespace pelmora::emu::sdp {

struct Node {
    USHORT type = SDP_TYPE_NIL;
    USHORT specificType = SDP_ST_NONE;
    NodeDataUnion scalar{};  // numbers, UUIDs and booleans
    std::string text;        // the bytes of a text or URL
    com::ComReference<ISdpNodeContainer> container;
};

// Fills `out` for a caller: text and URL bytes newly allocated with CoTaskMemAlloc (with a 0
// after them that the length does not count), a container as the pointer its owner holds (no
// reference for the caller). On failure `out` is a nil node.
HRESULT copyNodeOut(const Node& node, NodeData* out);

class NodeContainer : public com::ComObject<ISdpNodeContainer> {
public:
    explicit NodeContainer(NodeContainerType kind)
        : ComObject("SdpNodeContainer", IID_ISdpNodeContainer), kind_(kind) {}
    ~NodeContainer() override;

    HRESULT STDMETHODCALLTYPE GetType(NodeContainerType* pType) override;
    HRESULT STDMETHODCALLTYPE GetNode(ULONG nodeIndex, NodeData* pData) override;
    HRESULT STDMETHODCALLTYPE GetNodeCount(ULONG* pNodeCount) override;

    std::vector<Node>& nodes() { return nodes_; }

private:
    NodeContainerType kind_;
    std::vector<Node> nodes_;
};

// The node of the one element that fills `bytes` exactly, with everything nested in it;
// nothing when the bytes are not that. Throws std::bad_alloc.
std::optional<Node> buildNode(std::span<const BYTE> bytes);

// The 128-bit form of a 16- or 32-bit UUID.
GUID uuidFromShort(ULONG value);

}  // namespace pelmora::emu::sdp
