// The value trees of SDP data elements as a record holds them: every node of one record element
// in one array, the nodes of each sequence or alternative side by side, and for each of these a
// node container object that the record hands out. Built without recursion, so that any depth
// of nesting the bytes hold costs heap, not stack; given back without recursion too, as nothing
// in the tree owns anything but the tree.
#pragma once

#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "platform/sdp.h"
#include "sdp_element.h"

namespace pelmora::emu::sdp {

struct Node {
    USHORT type = SDP_TYPE_NIL;
    USHORT specificType = SDP_ST_NONE;
    NodeContainerType containerKind = NodeContainerTypeSequence;
    // A container's nodes in the tree's array, or a text's or URL's bytes in the tree's copy of
    // the element.
    ULONG first = 0;
    ULONG count = 0;
    NodeDataUnion scalar{};  // numbers, UUIDs and booleans
    ISdpNodeContainer* container = nullptr;  // the tree's object for a nested container
};

class NodeTree;

// One sequence or alternative as a caller sees it. Its references are those of the object that
// owns the tree (the record), so it lives exactly as long as that object; a caller need not
// release it, and one that holds a reference keeps the record alive.
class NodeContainer final : public ISdpNodeContainer {
public:
    NodeContainer(const NodeTree& tree, const Node& node, IUnknown& owner);
    NodeContainer(const NodeContainer&) = delete;
    NodeContainer& operator=(const NodeContainer&) = delete;
    ~NodeContainer();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetType(NodeContainerType* pType) override;
    HRESULT STDMETHODCALLTYPE GetNode(ULONG nodeIndex, NodeData* pData) override;
    HRESULT STDMETHODCALLTYPE GetNodeCount(ULONG* pNodeCount) override;

private:
    const NodeTree& tree_;
    IUnknown& owner_;
    const ULONG first_;
    const ULONG count_;
    const NodeContainerType kind_;
};

class NodeTree {
public:
    // The tree of the one element that fills `bytes` exactly, its containers counting their
    // references on `owner`; null when the bytes are not one whole element. The root, the
    // owner's own element, gets no container object. Throws std::bad_alloc.
    static std::unique_ptr<NodeTree> build(std::span<const BYTE> bytes, IUnknown& owner);

    NodeTree() = default;
    NodeTree(const NodeTree&) = delete;
    NodeTree& operator=(const NodeTree&) = delete;

    const Node& root() const { return nodes_.front(); }
    // The nodes of a container node.
    std::span<const Node> nodesOf(const Node& container) const {
        return nodesOf(container.first, container.count);
    }
    std::span<const Node> nodesOf(ULONG first, ULONG count) const {
        return std::span(nodes_).subspan(first, count);
    }

    // Fills `out` for a caller: text and URL bytes newly allocated with CoTaskMemAlloc (with a
    // 0 after them that the length does not count), a container as the tree's object (no
    // reference for the caller). On failure `out` is a nil node.
    HRESULT copyOut(const Node& node, NodeData* out) const;

private:
    Node nodeOf(const Element& element);

    std::vector<BYTE> bytes_;  // the element, which the caller's buffer may not outlive
    std::vector<Node> nodes_;  // the root first, then each container's nodes together
    std::deque<NodeContainer> containers_;
};

// The 128-bit form of a 16- or 32-bit UUID.
GUID uuidFromShort(ULONG value);

}  // namespace pelmora::emu::sdp
