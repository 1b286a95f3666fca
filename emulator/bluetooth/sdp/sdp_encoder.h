// What a remote device answers to an SDP search: its records as real SDP data elements, the
// whole answer one data element sequence of records. The one call the stack makes.
#pragma once

#include <vector>

#include "platform/base.h"
#include "bluetooth/service_records.h"
#include "bluetooth/world.h"

namespace pelmora::emu::bluetooth {

// The device's "sdpResponse" exactly when it has one; else one record per service in order:
// a described service encoded with handle 0x00010000 + its place, class id list, protocol
// descriptor list (L2CAP, RFCOMM with its channel, OBEX for the OBEX classes), public browse
// group, language base (English, UTF-8 at 0x0100), profile descriptor of its first class and
// its name as UTF-8 text; a service given as "record" as its bytes exactly.
std::vector<BYTE> sdpResponseFor(const RemoteDevice& device);

// A data element sequence of `content`, a run of whole elements, in the shortest length form.
std::vector<BYTE> encodeSequence(const std::vector<BYTE>& content);

// One described service's record element.
std::vector<BYTE> encodeServiceRecord(const ServiceRecord& service, DWORD handle);

}  // namespace pelmora::emu::bluetooth
