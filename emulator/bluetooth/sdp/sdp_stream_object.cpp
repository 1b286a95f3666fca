/*
 * Checks SDP element streams and splits a search answer into record objects. The two methods that
 * look inside a sequence go through outerSequence, which insists on one sequence filling the
 * buffer exactly. Out parameters are reset before the work starts, and bad_alloc is turned into
 * E_OUTOFMEMORY so that it does not cross the COM boundary.
 */
#include "sdp_stream_object.h"

#include <new>
#include <vector>

#include "com/com_classes.h"
#include "sdp_element.h"
#include "sdp_record_object.h"

namespace pelmora::emu::sdp {

namespace {

// The elements of the one sequence that fills the stream exactly.
std::optional<std::vector<Element>> outerSequence(std::span<const BYTE> bytes) {
    auto outer = readElement(bytes);
    if (!outer || outer->typeCode != sequenceType || outer->totalBytes() != bytes.size())
        return std::nullopt;
    std::vector<Element> elements;
    for (auto rest = outer->value; !rest.empty();) {
        auto element = readElement(rest);
        if (!element) return std::nullopt;
        elements.push_back(*element);
        rest = rest.subspan(element->totalBytes());
    }
    return elements;
}

// SDP_TYPE_CONTAINER is not compared with the type code but stands for any container, so the
// element itself is asked.
bool typeMatches(const Element& element, SDP_TYPE ofType) {
    if (ofType == SDP_TYPE_CONTAINER) return element.isContainer();
    return element.typeCode == BYTE(ofType);
}

// The list ends with a 0, so an element with an empty value is never listed.
bool sizeListed(const Element& element, const UCHAR* sizes) {
    for (; *sizes; ++sizes)
        if (element.valueBytes == *sizes) return true;
    return false;
}

}  // namespace

HRESULT SdpStream::Validate(UCHAR* pStream, ULONG size, ULONG_PTR* pErrorByte) {
    if (pErrorByte) *pErrorByte = 0;
    if (!pStream || size == 0) return E_INVALIDARG;
    try {
        const StreamCheck check = checkStream({pStream, size});
        if (check.valid) return S_OK;
        if (pErrorByte) *pErrorByte = check.errorOffset;
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT SdpStream::VerifySequenceOf(UCHAR* pStream, ULONG size, SDP_TYPE ofType,
                                    UCHAR* pSpecificSizes, ULONG* pNumFound) {
    if (!pNumFound) return E_POINTER;
    *pNumFound = 0;
    if (!pStream || size == 0) return E_INVALIDARG;
    // The container type lies above the plain type codes and has to be let through by name.
    if (ofType > SDP_TYPE_URL && ofType != SDP_TYPE_CONTAINER) return E_INVALIDARG;
    try {
        auto elements = outerSequence({pStream, size});
        if (!elements) return E_FAIL;
        // The count is stored only once every element has passed; an empty sequence passes with 0.
        for (const auto& element : *elements)
            if (!typeMatches(element, ofType) || (pSpecificSizes && !sizeListed(element, pSpecificSizes)))
                return E_FAIL;
        *pNumFound = ULONG(elements->size());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// All or nothing: when one record does not parse, none is handed out.
HRESULT SdpStream::RetrieveRecords(UCHAR* pStream, ULONG size, ISdpRecord** ppSdpRecords,
                                   ULONG* pNumRecords) {
    if (!pNumRecords) return E_POINTER;
    // The count is both input and output, so the capacity must be read before it is reset.
    const ULONG capacity = *pNumRecords;
    *pNumRecords = 0;
    if (!pStream || size == 0) return E_INVALIDARG;
    for (ULONG i = 0; ppSdpRecords && i < capacity; ++i) ppSdpRecords[i] = nullptr;
    try {
        auto elements = outerSequence({pStream, size});
        if (!elements) return E_FAIL;
        // With no array the call only counts, so a caller can size one and call again.
        if (!ppSdpRecords) {
            *pNumRecords = ULONG(elements->size());
            return S_OK;
        }
        // Records beyond the capacity are left out without an error: capacity 2 for 5 records
        // gives S_OK and a count of 2.
        const std::size_t count = std::min<std::size_t>(capacity, elements->size());
        std::vector<com::ComReference<ISdpRecord>> records;
        // Reserved ahead so that emplace_back does not have to allocate while the new object is
        // held by a raw pointer alone.
        records.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Element& element = (*elements)[i];
            auto* record = com::makeComObject<SdpRecord>();
            if (!record) return E_OUTOFMEMORY;
            records.emplace_back(record);
            const std::span<const BYTE> bytes{element.value.data() - element.headerBytes,
                                              element.totalBytes()};
            if (HRESULT result = record->createFrom(bytes); FAILED(result)) return result;
        }
        // Reached only after every wanted record has parsed; an early return above drops the
        // references with the vector.
        for (std::size_t i = 0; i < count; ++i) ppSdpRecords[i] = records[i].share();
        *pNumRecords = ULONG(count);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

namespace {
com::RegisterComClass sdpStreamClass{CLSID_SdpStream, [] {
    return static_cast<IUnknown*>(com::makeComObject<SdpStream>());
}};
}  // namespace

}  // namespace pelmora::emu::sdp
