/*
 * Parses one service record and answers lookups on its attributes. createFrom builds a NodeTree
 * and a sorted index from attribute id to the place of its value; find searches that index, and
 * the getters copy out what it leads to. Tree and index are replaced together, and only after the
 * whole record has passed, so a failed parse leaves the former content in use. Before the first
 * successful parse the index is empty, and lookups end before they touch the tree.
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
        auto tree = NodeTree::build(bytes, *this);
        if (!tree) return E_FAIL;
        const Node& root = tree->root();
        // An empty sequence passes and gives a record without attributes.
        if (root.type != SDP_TYPE_CONTAINER || root.containerKind != NodeContainerTypeSequence ||
            root.count % 2 != 0)
            return E_FAIL;
        std::vector<std::pair<USHORT, ULONG>> attributes;
        attributes.reserve(root.count / 2);
        const auto pairs = tree->nodesOf(root);
        for (ULONG i = 0; i < root.count; i += 2) {
            const Node& id = pairs[i];
            if (id.type != SDP_TYPE_UINT || id.specificType != SDP_ST_UINT16) return E_FAIL;
            // The place is an index into the whole tree, not into the pairs. The root's nodes
            // start at 1, so two pairs fill nodes 1 to 4 and their values are at 2 and 4.
            attributes.emplace_back(id.scalar.uint16, root.first + i + 1);
        }
        // Devices send their attributes in ascending order; only other orders need sorting.
        const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
        // The test is >=, so equal neighbouring ids also count as out of order and reach the
        // merging below.
        const bool ascending = std::adjacent_find(attributes.begin(), attributes.end(),
                                                  [](const auto& a, const auto& b) {
                                                      return a.first >= b.first;
                                                  }) == attributes.end();
        if (!ascending) {
            // Must be stable: equal ids have to stay in stream order for the last one to win.
            std::stable_sort(attributes.begin(), attributes.end(), byId);
            // Of equal ids the last stays.
            std::size_t kept = 0;
            // Ids 4, 1, 4 sort to 1, 4, 4; the second 4 overwrites the first and `kept` ends at 2.
            // Writing in place works because `kept` never passes the pair being read.
            for (const auto& pair : attributes) {
                if (kept > 0 && attributes[kept - 1].first == pair.first)
                    attributes[kept - 1] = pair;
                else
                    attributes[kept++] = pair;
            }
            attributes.resize(kept);
        }
        // The last step that can throw; if it does, tree_ and attributes_ are still the old pair.
        // The moves after it cannot fail.
        if (tree_) earlierTrees_.push_back(std::move(tree_));
        tree_ = std::move(tree);
        attributes_ = std::move(attributes);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The binary search needs attributes_ ascending and without duplicates, as createFrom leaves it.
// The node returned belongs to tree_.
const Node* SdpRecord::find(USHORT attribute) const {
    const auto found = std::lower_bound(attributes_.begin(), attributes_.end(), attribute,
                                        [](const auto& pair, USHORT id) { return pair.first < id; });
    if (found == attributes_.end() || found->first != attribute) return nullptr;
    return &tree_->nodesOf(found->second, 1)[0];
}

HRESULT SdpRecord::GetAttribute(USHORT attribute, NodeData* pNode) {
    if (!pNode) return E_POINTER;
    const Node* node = find(attribute);
    if (!node) {
        std::memset(pNode, 0, sizeof *pNode);
        return E_INVALIDARG;
    }
    return tree_->copyOut(*node, pNode);
}

HRESULT SdpRecord::GetAttributeList(USHORT** ppList, ULONG* numAttributes) {
    if (!ppList || !numAttributes) return E_POINTER;
    *ppList = nullptr;
    *numAttributes = 0;
    // No attributes is a success with a null list and a count of 0. Otherwise the caller owns the
    // list and frees it with CoTaskMemFree.
    if (attributes_.empty()) return S_OK;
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
    // Only the container type is checked, so an alternative is accepted as well as a sequence.
    if (!list || list->type != SDP_TYPE_CONTAINER) return E_FAIL;
    const auto nodes = tree_->nodesOf(*list);
    if (nodes.empty() || nodes.front().type != SDP_TYPE_UUID) return E_FAIL;
    const Node& first = nodes.front();
    // Short forms are widened, so a class sent as 16-bit 0x1101 and one sent in full give the same
    // GUID. The default is the 128-bit form, the only other size readElement lets through for a
    // UUID.
    switch (first.specificType) {
    case SDP_ST_UUID16: *pServiceClass = uuidFromShort(first.scalar.uuid16); break;
    case SDP_ST_UUID32: *pServiceClass = uuidFromShort(first.scalar.uuid32); break;
    default: *pServiceClass = first.scalar.uuid128; break;
    }
    return S_OK;
}

}  // namespace pelmora::emu::sdp
