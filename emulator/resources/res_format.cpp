#include "res_format.h"

namespace pelmora::emu::resources {

namespace {

// A name or type in a .res header: 0xFFFF and a number, or a terminated string.
ResourceName headerName(ByteReader& reader) {
    const uint16_t first = reader.u16();
    if (first == 0xFFFF) return ResourceName(reader.u16());
    std::u16string text;
    for (char16_t c = first; c != 0; c = reader.u16()) text.push_back(c);
    if (text.empty()) throw MalformedResource("empty resource name");
    return ResourceName(std::move(text));
}

void readInto(ResourceSet& set, ByteSpan bytes) {
    ByteReader reader(bytes);
    while (!reader.atEnd()) {
        const size_t start = reader.offset();
        const uint32_t dataSize = reader.u32();
        const uint32_t headerSize = reader.u32();
        if (headerSize < 8 || headerSize > reader.size() - start)
            throw MalformedResource("resource header runs past the data");
        ByteReader header(bytes.subspan(start, headerSize), 8);
        const ResourceName type = headerName(header);
        const ResourceName name = headerName(header);
        header.align(4);
        header.skip(4 + 2);  // data version, memory flags
        const WORD language = header.u16();
        reader.seek(start + headerSize);
        ByteSpan data = reader.bytes(dataSize);
        // The empty entry windres puts first marks the format; it is no resource.
        if (!(dataSize == 0 && type.isId() && type.id() == 0 && name.isId() && name.id() == 0))
            set.add({type, name, language, data});
        // The last entry may go without its padding; anything else after it must be padding.
        if (reader.atEnd()) break;
        reader.align(4);
    }
    set.seal();
}

}  // namespace

std::shared_ptr<const ResourceSet> readResFormat(ByteSpan bytes) {
    auto set = std::make_shared<ResourceSet>();
    readInto(*set, bytes);
    return set;
}

std::shared_ptr<const ResourceSet> readResFormat(std::vector<uint8_t> bytes) {
    auto set = std::make_shared<ResourceSet>(std::move(bytes));
    readInto(*set, set->storage());
    return set;
}

}  // namespace pelmora::emu::resources
