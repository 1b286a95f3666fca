// The Bluetooth stack's SDP parser objects: a stream of SDP data elements checked and split into
// records, each record's attributes read as nodes. Created with CoCreateInstance (platform/com.h).
#pragma once

#include "com.h"

typedef unsigned char UCHAR;
typedef UCHAR* PUCHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef USHORT* PUSHORT;

// Element types (the header's type descriptor, and SDP_TYPE_CONTAINER for a sequence or
// alternative handed out as a node container).
typedef enum _SDP_TYPE {
    SDP_TYPE_NIL = 0x00,
    SDP_TYPE_UINT = 0x01,
    SDP_TYPE_INT = 0x02,
    SDP_TYPE_UUID = 0x03,
    SDP_TYPE_STRING = 0x04,
    SDP_TYPE_BOOLEAN = 0x05,
    SDP_TYPE_SEQUENCE = 0x06,
    SDP_TYPE_ALTERNATIVE = 0x07,
    SDP_TYPE_URL = 0x08,
    SDP_TYPE_CONTAINER = 0x20,
} SDP_TYPE;

// Specific types: the kind in bits 4-7 (1 unsigned, 2 signed, 3 UUID) and the size in bits 8-11
// (0 one byte, 1 two, 2 four, 3 eight, 4 sixteen).
typedef enum _SDP_SPECIFICTYPE {
    SDP_ST_NONE = 0x0000,
    SDP_ST_UINT8 = 0x0010,
    SDP_ST_UINT16 = 0x0110,
    SDP_ST_UINT32 = 0x0210,
    SDP_ST_UINT64 = 0x0310,
    SDP_ST_UINT128 = 0x0410,
    SDP_ST_INT8 = 0x0020,
    SDP_ST_INT16 = 0x0120,
    SDP_ST_INT32 = 0x0220,
    SDP_ST_INT64 = 0x0320,
    SDP_ST_INT128 = 0x0420,
    SDP_ST_UUID16 = 0x0130,
    SDP_ST_UUID32 = 0x0230,
    SDP_ST_UUID128 = 0x0430,
} SDP_SPECIFICTYPE;

typedef enum _NodeContainerType {
    NodeContainerTypeSequence = 0,
    NodeContainerTypeAlternative = 1,
} NodeContainerType;

typedef struct _SDP_LARGE_INTEGER_16 {
    ULONGLONG LowPart;
    LONGLONG HighPart;
} SDP_LARGE_INTEGER_16, *PSDP_LARGE_INTEGER_16;

typedef struct _SDP_ULARGE_INTEGER_16 {
    ULONGLONG LowPart;
    ULONGLONG HighPart;
} SDP_ULARGE_INTEGER_16, *PSDP_ULARGE_INTEGER_16;

// Text and URL values: `length` bytes at `val`, as the element holds them (no terminator
// counted); the caller frees `val` with CoTaskMemFree.
typedef struct _SdpString {
    CHAR* val;
    ULONG length;
} SdpString;

struct ISdpNodeContainer;

// Every member starts at the union's first byte, little-endian: a value read through another
// member gives that member's bytes of what was stored (a UINT8 read as uuid16 gives the byte and
// a zero above it; a UUID128 read as uuid16 gives the low half of its first field).
typedef union _NodeDataUnion {
    SDP_LARGE_INTEGER_16 int128;
    SDP_ULARGE_INTEGER_16 uint128;
    GUID uuid128;
    ULONG uuid32;
    USHORT uuid16;
    LONGLONG int64;
    ULONGLONG uint64;
    LONG int32;
    ULONG uint32;
    SHORT int16;
    USHORT uint16;
    CHAR int8;
    UCHAR uint8;
    UCHAR booleanVal;
    SdpString str;
    SdpString url;
    ISdpNodeContainer* container;
} NodeDataUnion;
static_assert(sizeof(NodeDataUnion) == 16, "the value union is 16 bytes");

typedef struct _NodeData {
    USHORT type;          // SDP_TYPE_*
    USHORT specificType;  // SDP_ST_*
    NodeDataUnion u;
} NodeData;
static_assert(offsetof(NodeData, u) == 8, "the value starts at byte 8");

// {249797FA-19DB-4DDA-94D4-E0BCD30EA65E}
inline constexpr CLSID CLSID_SdpStream = {0x249797FA, 0x19DB, 0x4DDA,
                                          {0x94, 0xD4, 0xE0, 0xBC, 0xD3, 0x0E, 0xA6, 0x5E}};
// {A6ECD9FB-0C7A-41A3-9FF0-0B617E989357}
inline constexpr IID IID_ISdpStream = {0xA6ECD9FB, 0x0C7A, 0x41A3,
                                       {0x9F, 0xF0, 0x0B, 0x61, 0x7E, 0x98, 0x93, 0x57}};
// {10276714-1456-46D7-B526-8B1E83D5116E}
inline constexpr IID IID_ISdpRecord = {0x10276714, 0x1456, 0x46D7,
                                       {0xB5, 0x26, 0x8B, 0x1E, 0x83, 0xD5, 0x11, 0x6E}};
// {43F6ED49-6E22-4F81-A8EB-DCED40811A77}
inline constexpr IID IID_ISdpNodeContainer = {0x43F6ED49, 0x6E22, 0x4F81,
                                              {0xA8, 0xEB, 0xDC, 0xED, 0x40, 0x81, 0x1A, 0x77}};

// A sequence or alternative of a record. A node handed out is a copy whose text or URL value
// is newly allocated for the caller; a nested container stays its record's, valid while the
// record lives, and is not released by the caller.
struct ISdpNodeContainer : IUnknown {
    STDMETHOD(GetType)(NodeContainerType* pType) = 0;
    // E_INVALIDARG for an index past the last node.
    STDMETHOD(GetNode)(ULONG nodeIndex, NodeData* pData) = 0;
    STDMETHOD(GetNodeCount)(ULONG* pNodeCount) = 0;

protected:
    ~ISdpNodeContainer() = default;
};

// One service record: attribute id / value pairs.
struct ISdpRecord : IUnknown {
    // Replaces the attributes with those of one record element (a sequence of pairs).
    STDMETHOD(CreateFromStream)(UCHAR* pStream, ULONG cbStream) = 0;
    // Fills `pNode` with the attribute's value (see ISdpNodeContainer::GetNode for who owns
    // what); E_INVALIDARG when the record has no such attribute.
    STDMETHOD(GetAttribute)(USHORT attribute, NodeData* pNode) = 0;
    // The attribute ids in ascending order, in an array for CoTaskMemFree.
    STDMETHOD(GetAttributeList)(USHORT** ppList, ULONG* numAttributes) = 0;
    // The first class id of the service class id list (attribute 1) as a 128-bit UUID.
    STDMETHOD(GetServiceClass)(LPGUID pServiceClass) = 0;

protected:
    ~ISdpRecord() = default;
};

struct ISdpStream : IUnknown {
    // Checks every element's header and length against the buffer, nested ones too; on failure
    // `pErrorByte` (optional) receives the offset of the first bad byte.
    STDMETHOD(Validate)(UCHAR* pStream, ULONG size, ULONG_PTR* pErrorByte) = 0;
    // Whether the stream is one sequence whose every element is of type `ofType`; `pNumFound`
    // gets the number of elements. `pSpecificSizes` (optional) is a list of value sizes in bytes
    // (1, 2, 4, 8, 16) ended by 0: each element's value must have one of them.
    STDMETHOD(VerifySequenceOf)(UCHAR* pStream, ULONG size, SDP_TYPE ofType,
                                UCHAR* pSpecificSizes, ULONG* pNumFound) = 0;
    // One record per element of the outer sequence into `ppSdpRecords`, which holds
    // `*pNumRecords` pointers; `*pNumRecords` becomes the number retrieved. With
    // `ppSdpRecords` null, `*pNumRecords` gets the number of records.
    STDMETHOD(RetrieveRecords)(UCHAR* pStream, ULONG size, ISdpRecord** ppSdpRecords,
                               ULONG* pNumRecords) = 0;

protected:
    ~ISdpStream() = default;
};

// A restricted SDP search in the Bluetooth name space: WSALookupServiceBeginW with lpBlob
// pointing at a BLOB whose data is this record, followed by numRange - 1 further ranges.
#define SDP_SERVICE_SEARCH_REQUEST 1
#define SDP_SERVICE_ATTRIBUTE_REQUEST 2
#define SDP_SERVICE_SEARCH_ATTRIBUTE_REQUEST 3
#define MAX_UUIDS_IN_QUERY 12

typedef union _SdpQueryUuidUnion {
    GUID uuid128;
    ULONG uuid32;
    USHORT uuid16;
} SdpQueryUuidUnion;

// One UUID of the pattern; uuidType is SDP_ST_UUID16, SDP_ST_UUID32 or SDP_ST_UUID128. An
// entry of all zeros ends the pattern.
typedef struct _SdpQueryUuid {
    SdpQueryUuidUnion u;
    USHORT uuidType;
} SdpQueryUuid;
static_assert(sizeof(SdpQueryUuid) == 20, "SdpQueryUuid is 20 bytes");

// Attribute ids minAttribute to maxAttribute, both included; several ranges ascend without
// overlapping.
typedef struct _SdpAttributeRange {
    USHORT minAttribute;
    USHORT maxAttribute;
} SdpAttributeRange;

typedef struct _BTHNS_RESTRICTIONBLOB {
    ULONG type;
    ULONG serviceHandle;
    SdpQueryUuid uuids[MAX_UUIDS_IN_QUERY];
    ULONG numRange;
    SdpAttributeRange pRange[1];
} BTHNS_RESTRICTIONBLOB, *PBTHNS_RESTRICTIONBLOB;
static_assert(sizeof(BTHNS_RESTRICTIONBLOB) == 256, "BTHNS_RESTRICTIONBLOB is 256 bytes");
static_assert(offsetof(BTHNS_RESTRICTIONBLOB, numRange) == 248, "numRange at byte 248");
