// One lookup result as WSALookupServiceNextW lays it out in the caller's buffer: the
// WSAQUERYSETW first, then what its pointers point to (the address record, the name, the blob),
// all inside the buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/winsock.h"

namespace pelmora::emu::bluetooth {

struct LookupAnswer {
    BT_ADDR address = 0;
    std::u16string name;  // empty: the device has none, and the result's name is null
    bool hasBlob = false;
    std::vector<BYTE> blob;
};

// The bytes the result takes at `buffer` with `flags` (LUP_RETURN_NAME, LUP_RETURN_ADDR,
// LUP_RETURN_BLOB); the parts are aligned for the addresses they land on.
std::size_t resultBytes(const LookupAnswer& answer, DWORD flags, const void* buffer);
// Writes exactly resultBytes() bytes at `buffer`.
void writeResult(const LookupAnswer& answer, DWORD flags, BYTE* buffer);

}  // namespace pelmora::emu::bluetooth
