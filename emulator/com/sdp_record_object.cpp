/*
 * Parses a service record into a list of attribute ids and node trees, and answers queries from
 * that list. CreateFromStream goes through createFrom, which builds the tree with buildNode and
 * moves the values out of it. Until a parse has succeeded the list is empty, so lookups fail and
 * the attribute list has no entries.
 */
#include "sdp_record_object.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pelmora::emu::sdp {

namespace {
constexpr USHORT serviceClassIdList = 0x0001;
}

HRESULT SdpRecord::CreateFromStream(UCHAR* pStream, ULONG cbStream) {
    if (!pStream || cbStream == 0) return E_INVALIDARG;
    return createFrom({pStream, cbStream});
}

// A record is a sequence of pairs, each a 16-bit unsigned attribute id and any element. A
// later pair of the same id replaces the earlier one.
HRESULT SdpRecord::createFrom(std::span<const BYTE> bytes) {
    try {
        auto root = buildNode(bytes);
        if (!root || root->type != SDP_TYPE_CONTAINER) return E_FAIL;
        auto* sequence = static_cast<NodeContainer*>(root->container.get());
        NodeContainerType kind{};
        sequence->GetType(&kind);
        auto& nodes = sequence->nodes();
        if (kind != NodeContainerTypeSequence || nodes.size() % 2 != 0) return E_FAIL;
        std::vector<std::pair<USHORT, Node>> attributes;
        for (std::size_t i = 0; i < nodes.size(); i += 2) {
            const Node& id = nodes[i];
            // The width counts too: 09 00 01 is a valid id 1, while 08 01, the same number in one
            // byte, is refused.
            if (id.type != SDP_TYPE_UINT || id.specificType != SDP_ST_UINT16) return E_FAIL;
            const USHORT attribute = id.scalar.uint16;
            std::erase_if(attributes, [&](const auto& pair) { return pair.first == attribute; });
            // The value leaves the tree with its container reference, so it outlives `root`.
            attributes.emplace_back(attribute, std::move(nodes[i + 1]));
        }
        // The ids are unique by now; sorting gives the ascending order in which GetAttributeList
        // hands them out.
        std::stable_sort(attributes.begin(), attributes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // The member changes only here, so a failed parse leaves the earlier record in place.
        attributes_ = std::move(attributes);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The pointer reaches into attributes_ and is good until the next successful createFrom.
const Node* SdpRecord::find(USHORT attribute) const {
    for (const auto& [id, node] : attributes_)
        if (id == attribute) return &node;
    return nullptr;
}

HRESULT SdpRecord::GetAttribute(USHORT attribute, NodeData* pNode) {
    if (!pNode) return E_POINTER;
    const Node* node = find(attribute);
    if (!node) {
        std::memset(pNode, 0, sizeof *pNode);
        return E_INVALIDARG;
    }
    return copyNodeOut(*node, pNode);
}

HRESULT SdpRecord::GetAttributeList(USHORT** ppList, ULONG* numAttributes) {
    if (!ppList || !numAttributes) return E_POINTER;
    *ppList = nullptr;
    *numAttributes = 0;
    // An empty record succeeds with a null list and allocates nothing.
    if (attributes_.empty()) return S_OK;
    // The caller owns this array and gives it back with CoTaskMemFree. Should the allocation fail,
    // both outputs are still null and zero.
    auto* list = static_cast<USHORT*>(CoTaskMemAlloc(ULONG(attributes_.size() * sizeof(USHORT))));
    if (!list) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < attributes_.size(); ++i) list[i] = attributes_[i].first;
    *ppList = list;
    *numAttributes = ULONG(attributes_.size());
    return S_OK;
}

// The first UUID of the class id list; a record without one gives E_FAIL and a zero GUID, never
// what the caller's GUID held before.
HRESULT SdpRecord::GetServiceClass(LPGUID pServiceClass) {
    if (!pServiceClass) return E_POINTER;
    *pServiceClass = GUID{};
    const Node* list = find(serviceClassIdList);
    if (!list || list->type != SDP_TYPE_CONTAINER) return E_FAIL;
    // The cast holds because nodeOf makes the container of every node in the tree, and makes it a
    // NodeContainer.
    auto& nodes = static_cast<NodeContainer*>(list->container.get())->nodes();
    if (nodes.empty() || nodes.front().type != SDP_TYPE_UUID) return E_FAIL;
    const Node& first = nodes.front();
    switch (first.specificType) {
    case SDP_ST_UUID16: *pServiceClass = uuidFromShort(first.scalar.uuid16); break;
    case SDP_ST_UUID32: *pServiceClass = uuidFromShort(first.scalar.uuid32); break;
    // Only the 128-bit form is left, as readElement admits three UUID sizes.
    default: *pServiceClass = first.scalar.uuid128; break;
    }
    return S_OK;
}

}  // namespace pelmora::emu::sdp
