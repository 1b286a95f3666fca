// One service record: the attribute id / value pairs of one record element, each value a node
// tree the record owns.
#pragma once

#include <span>
#include <utility>
#include <vector>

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

    std::vector<std::pair<USHORT, Node>> attributes_;  // ascending ids
};

}  // namespace pelmora::emu::sdp
