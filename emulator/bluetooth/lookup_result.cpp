/*
 * Turns one answer into a flat, self-contained record in the caller's buffer. Both public calls
 * rest on layoutOf, which walks the parts in a fixed order and records the offset of each. The
 * sizing call returns only the total, while the writing call fills the bytes at those offsets.
 * They agree only when given the same answer, flags and buffer address, because the padding
 * depends on where the buffer starts.
 */
#include "lookup_result.h"

#include <cstdint>
#include <cstring>

namespace pelmora::emu::bluetooth {

namespace {

// Aligned as the address it lands on needs, whatever the alignment of the caller's buffer.
std::size_t alignUp(std::uintptr_t base, std::size_t offset, std::size_t alignment) {
    const std::uintptr_t address = base + offset;
    // With base 0x1002, offset 60 and alignment 4 the address is 0x103E, 2 past a boundary, so 2
    // is added and 62 comes back. The outer modulo makes the padding 0 when the address is already
    // aligned.
    return offset + (alignment - address % alignment) % alignment;
}

// Where each part goes; 0 for a part the result does not carry.
struct Layout {
    // Offset 0 can stand for an absent part because the WSAQUERYSETW always occupies it.
    std::size_t addresses = 0, local = 0, remote = 0, name = 0, blob = 0, blobData = 0, total = 0;
};

Layout layoutOf(const LookupAnswer& answer, DWORD flags, std::uintptr_t base) {
    Layout layout;
    std::size_t at = sizeof(WSAQUERYSETW);
    if (flags & LUP_RETURN_ADDR) {
        layout.addresses = at = alignUp(base, at, alignof(CSADDR_INFO));
        at += sizeof(CSADDR_INFO);
        layout.local = at;
        at += sizeof(SOCKADDR_BTH);
        layout.remote = at;
        at += sizeof(SOCKADDR_BTH);
    }
    if ((flags & LUP_RETURN_NAME) && !answer.name.empty()) {
        layout.name = at = alignUp(base, at, alignof(WCHAR));
        at += (answer.name.size() + 1) * sizeof(WCHAR);
    }
    // An empty blob with hasBlob set still gets its BLOB header, with a size of 0.
    if ((flags & LUP_RETURN_BLOB) && answer.hasBlob) {
        layout.blob = at = alignUp(base, at, alignof(BLOB));
        at += sizeof(BLOB);
        layout.blobData = at;
        at += answer.blob.size();
    }
    layout.total = at;
    return layout;
}

void putAddress(BYTE* at, BT_ADDR address) {
    SOCKADDR_BTH record;
    std::memset(&record, 0, sizeof(record));
    record.addressFamily = AF_BT;
    record.btAddr = address;
    // Only CSADDR_INFO is aligned in the layout, so the socket address is built in a local and
    // copied bytewise to a place that may be unaligned.
    std::memcpy(at, &record, sizeof(record));
}

}  // namespace

std::size_t resultBytes(const LookupAnswer& answer, DWORD flags, const void* buffer) {
    return layoutOf(answer, flags, reinterpret_cast<std::uintptr_t>(buffer)).total;
}

void writeResult(const LookupAnswer& answer, DWORD flags, BYTE* buffer) {
    const Layout layout = layoutOf(answer, flags, reinterpret_cast<std::uintptr_t>(buffer));
    // Zeroing first leaves the pointers of parts that were not asked for null.
    std::memset(buffer, 0, layout.total);
    auto* result = reinterpret_cast<WSAQUERYSETW*>(buffer);
    result->dwSize = sizeof(WSAQUERYSETW);
    result->dwNameSpace = NS_BTH;
    if (layout.addresses) {
        auto* addresses = reinterpret_cast<CSADDR_INFO*>(buffer + layout.addresses);
        putAddress(buffer + layout.local, 0);
        putAddress(buffer + layout.remote, answer.address);
        addresses->LocalAddr.lpSockaddr = reinterpret_cast<LPSOCKADDR>(buffer + layout.local);
        addresses->LocalAddr.iSockaddrLength = sizeof(SOCKADDR_BTH);
        addresses->RemoteAddr.lpSockaddr = reinterpret_cast<LPSOCKADDR>(buffer + layout.remote);
        addresses->RemoteAddr.iSockaddrLength = sizeof(SOCKADDR_BTH);
        addresses->iSocketType = SOCK_STREAM;
        addresses->iProtocol = BTHPROTO_RFCOMM;
        result->dwNumberOfCsAddrs = 1;
        result->lpcsaBuffer = addresses;
    }
    if (layout.name) {
        auto* name = reinterpret_cast<WCHAR*>(buffer + layout.name);
        std::memcpy(name, answer.name.data(), answer.name.size() * sizeof(WCHAR));
        name[answer.name.size()] = 0;
        result->lpszServiceInstanceName = name;
    }
    if (layout.blob) {
        auto* blob = reinterpret_cast<BLOB*>(buffer + layout.blob);
        blob->cbSize = ULONG(answer.blob.size());
        blob->pBlobData = buffer + layout.blobData;
        // The data pointer of an empty vector may be null, which memcpy must not be given.
        if (!answer.blob.empty())
            std::memcpy(buffer + layout.blobData, answer.blob.data(), answer.blob.size());
        result->lpBlob = blob;
    }
}

}  // namespace pelmora::emu::bluetooth
