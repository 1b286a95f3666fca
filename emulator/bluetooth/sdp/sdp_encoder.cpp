/*
 * Builds the bytes of an SDP search answer from a described device. Small helpers each return one
 * finished data element; larger elements are made by joining finished ones and wrapping them, so
 * every length prefix is counted from bytes that already exist. sdpResponseFor prefers ready-made
 * bytes, for the whole answer or for a single record, and passes them through unparsed; only
 * described services are encoded. The helpers share no state.
 */
#include "sdp_encoder.h"

namespace pelmora::emu::bluetooth {

namespace {

// Header bytes: type descriptor in bits 7-3, size index in bits 2-0.
constexpr BYTE uint8Header = 0x08, uint16Header = 0x09, uint32Header = 0x0A;
constexpr BYTE uuid16Header = 0x19, uuid32Header = 0x1A, uuid128Header = 0x1C;
constexpr BYTE textType = 4, sequenceType = 6;

constexpr WORD l2capProtocol = 0x0100, rfcommProtocol = 0x0003, obexProtocol = 0x0008;
constexpr WORD publicBrowseGroup = 0x1002;
constexpr WORD englishLanguage = 0x656E, utf8Encoding = 106, primaryLanguageBase = 0x0100;
constexpr WORD profileVersion = 0x0100;
constexpr DWORD firstHandle = 0x00010000;

enum : WORD {
    serviceRecordHandle = 0x0000,
    serviceClassIdList = 0x0001,
    protocolDescriptorList = 0x0004,
    browseGroupList = 0x0005,
    languageBaseAttributeIdList = 0x0006,
    profileDescriptorList = 0x0009,
    serviceName = 0x0100,  // at the primary language base
};

using Bytes = std::vector<BYTE>;

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Most significant byte first: 0x00010002 in 4 bytes becomes 00 01 00 02. Bits above the given
// width are dropped, so the caller has to choose a width that holds the value.
void appendBigEndian(Bytes& out, unsigned long long value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(BYTE(value >> (8 * i)));
}

// Length-prefixed elements in the shortest form that holds them.
Bytes lengthPrefixed(BYTE typeCode, const Bytes& content) {
    // The length counts the content only, not the header byte or itself. Twelve bytes of sequence
    // content start with 35 0C, while 300 bytes need the 16-bit form, 36 01 2C.
    Bytes out;
    const auto size = content.size();
    if (size <= 0xFF) {
        out.push_back(BYTE(typeCode << 3 | 5));
        appendBigEndian(out, size, 1);
    } else if (size <= 0xFFFF) {
        out.push_back(BYTE(typeCode << 3 | 6));
        appendBigEndian(out, size, 2);
    } else {
        out.push_back(BYTE(typeCode << 3 | 7));
        appendBigEndian(out, size, 4);
    }
    append(out, content);
    return out;
}

Bytes sequence(std::initializer_list<Bytes> elements) {
    Bytes content;
    for (const auto& element : elements) append(content, element);
    return lengthPrefixed(sequenceType, content);
}

Bytes uint8(BYTE value) { return {uint8Header, value}; }
Bytes uint16(WORD value) { return {uint16Header, BYTE(value >> 8), BYTE(value)}; }
Bytes uint32(DWORD value) {
    Bytes out{uint32Header};
    appendBigEndian(out, value, 4);
    return out;
}
Bytes uuid16(WORD value) { return {uuid16Header, BYTE(value >> 8), BYTE(value)}; }

// Short UUIDs are taken from the front of `bytes`, already most significant byte first. The
// 128-bit case leaves the switch and appends the whole array, which has to be the 16 bytes its
// header byte announces.
Bytes uuid(const ClassId& id) {
    switch (id.size) {
    case ClassId::Size::bits16: return {uuid16Header, id.bytes[0], id.bytes[1]};
    case ClassId::Size::bits32:
        return {uuid32Header, id.bytes[0], id.bytes[1], id.bytes[2], id.bytes[3]};
    case ClassId::Size::bits128: break;
    }
    Bytes out{uuid128Header};
    out.insert(out.end(), id.bytes.begin(), id.bytes.end());
    return out;
}

// OBEX object push, file transfer and synchronisation run OBEX over RFCOMM.
bool isObexClass(const ClassId& id) {
    // Only the 16-bit form matches: the same class held as a 32- or 128-bit UUID gets no OBEX
    // layer.
    if (id.size != ClassId::Size::bits16 || id.bytes[0] != 0x11) return false;
    return id.bytes[1] == 0x04 || id.bytes[1] == 0x05 || id.bytes[1] == 0x06;
}

// Layers go from the lowest up, each in its own sequence. With channel 3 the content is 35 03 19
// 01 00 and 35 05 19 00 03 08 03, 12 bytes, so the list starts with 35 0C. OBEX is added only on
// top of RFCOMM, and the first class alone decides it.
Bytes protocols(const ServiceRecord& service) {
    Bytes content = sequence({uuid16(l2capProtocol)});
    if (service.rfcommChannel) {
        append(content, sequence({uuid16(rfcommProtocol), uint8(BYTE(*service.rfcommChannel))}));
        if (!service.classes.empty() && isObexClass(service.classes.front()))
            append(content, sequence({uuid16(obexProtocol)}));
    }
    return lengthPrefixed(sequenceType, content);
}

Bytes attribute(WORD id, const Bytes& value) {
    Bytes out = uint16(id);
    append(out, value);
    return out;
}

}  // namespace

Bytes encodeSequence(const Bytes& content) { return lengthPrefixed(sequenceType, content); }

// Attributes are appended in ascending id order, as SDP wants them, which also lets
// SdpRecord::createFrom skip its sort. A new attribute belongs at its place by id.
Bytes encodeServiceRecord(const ServiceRecord& service, DWORD handle) {
    Bytes classes;
    for (const auto& id : service.classes) append(classes, uuid(id));
    Bytes content;
    append(content, attribute(serviceRecordHandle, uint32(handle)));
    // Written even when there are no classes, then as the empty sequence 35 00.
    append(content, attribute(serviceClassIdList, lengthPrefixed(sequenceType, classes)));
    append(content, attribute(protocolDescriptorList, protocols(service)));
    append(content, attribute(browseGroupList, sequence({uuid16(publicBrowseGroup)})));
    append(content, attribute(languageBaseAttributeIdList,
                              sequence({uint16(englishLanguage), uint16(utf8Encoding),
                                        uint16(primaryLanguageBase)})));
    if (!service.classes.empty())
        append(content, attribute(profileDescriptorList,
                                  sequence({sequence({uuid(service.classes.front()),
                                                      uint16(profileVersion)})})));
    if (service.name)
        append(content, attribute(serviceName,
                                  lengthPrefixed(textType, Bytes(service.name->begin(),
                                                                 service.name->end()))));
    return lengthPrefixed(sequenceType, content);
}

Bytes sdpResponseFor(const RemoteDevice& device) {
    if (device.sdpResponse) return *device.sdpResponse;
    Bytes records;
    // The handle follows the place among all services, so one given as bytes uses up a number too:
    // if the first is such a record, a described second one gets 0x00010001.
    for (std::size_t i = 0; i < device.services.size(); ++i) {
        const ServiceRecord& service = device.services[i];
        append(records, service.record ? *service.record
                                       : encodeServiceRecord(service, firstHandle + DWORD(i)));
    }
    return lengthPrefixed(sequenceType, records);
}

}  // namespace pelmora::emu::bluetooth
