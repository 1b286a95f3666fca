// The SdpStream class: checks a stream of SDP data elements and splits a search answer into
// records.
#pragma once

#include "com/com_object.h"
#include "platform/sdp.h"

namespace pelmora::emu::sdp {

class SdpStream : public com::ComObject<ISdpStream> {
public:
    SdpStream() : ComObject("SdpStream", IID_ISdpStream) {}

    HRESULT STDMETHODCALLTYPE Validate(UCHAR* pStream, ULONG size, ULONG_PTR* pErrorByte) override;
    HRESULT STDMETHODCALLTYPE VerifySequenceOf(UCHAR* pStream, ULONG size, SDP_TYPE ofType,
                                               UCHAR* pSpecificSizes, ULONG* pNumFound) override;
    HRESULT STDMETHODCALLTYPE RetrieveRecords(UCHAR* pStream, ULONG size,
                                              ISdpRecord** ppSdpRecords,
                                              ULONG* pNumRecords) override;
};

}  // namespace pelmora::emu::sdp
