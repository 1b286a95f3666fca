// One service record: the attribute id / value pairs of one record element, the values held as
// one node tree.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "com/com_object.h"
#include "sdp_nodes.h"

namespace pelmora::emu::sdp {

class SdpRecord : public com::ComObject<ISdpRecord> {
public:
    SdpRecord() : ComObject("SdpRecord", IID_ISdpRecord) {}

    HRESULT STDMETHODCALLTYPE CreateFromStream(UCHAR* pStream, ULONG cbStream) override;
    HRESULT STDMETHODCALLTYPE GetAttribute(USHORT attribute, NodeData* pNode) override;
    HRESULT STDMETHODCALLTYPE GetAttributeList(USHORT** ppList, ULONG* numAttributes) override;
    HRESULT STDMETHODCALLTYPE GetServiceClass(LPGUID pServiceClass) override;

    // CreateFromStream on bytes of the emulator's own.
    HRESULT createFrom(std::span<const BYTE> bytes);

private:
    const Node* find(USHORT attribute) const;

    std::unique_ptr<NodeTree> tree_;
    // Each attribute id, ascending, with the place of its value in the tree.
    std::vector<std::pair<USHORT, ULONG>> attributes_;
    // Trees of earlier CreateFromStream calls: a caller may still hold their containers, which
    // stay valid as long as the record.
    std::vector<std::unique_ptr<NodeTree>> earlierTrees_;
};

}  // namespace pelmora::emu::sdp
