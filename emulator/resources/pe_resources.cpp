/*
 * Reads the resources of a PE file straight from its bytes. The headers give a section table and
 * the place of the resource directory; a walk over that directory then adds one entry to the set
 * for each language it finds. Places in the file are given as addresses in the loaded image, so
 * they go through Image::mapped, which works only after readHeaders has filled the section list.
 * The entries are views into the bytes the set holds, not copies.
 */
#include "pe_resources.h"

#include <set>

namespace pelmora::emu::resources {

namespace {

constexpr uint16_t dosMagic = 0x5A4D;  // "MZ"
constexpr uint32_t peSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t pe32Magic = 0x10B;
constexpr uint16_t pe32PlusMagic = 0x20B;
constexpr uint32_t resourceDirectoryIndex = 2;
constexpr size_t sectionHeaderSize = 40;
constexpr uint32_t highBit = 0x80000000u;
// A tree with more entries than this is not one a linker made.
constexpr size_t maximumEntries = 65536;

struct Section {
    uint32_t virtualAddress;
    uint32_t mappedSize;  // the part of the section backed by file bytes
    uint32_t fileOffset;
};

class Image {
public:
    explicit Image(ByteSpan file) : file_(file) {}

    void readHeaders() {
        ByteReader dos(file_);
        if (dos.u16() != dosMagic) throw MalformedResource("not an executable image");
        // The four bytes at 0x3C hold the file offset of the PE header.
        dos.seek(0x3C);
        const uint32_t peOffset = dos.u32();

        ByteReader pe(file_, peOffset);
        if (pe.u32() != peSignature) throw MalformedResource("no PE signature");
        pe.skip(2);  // machine
        const uint16_t sectionCount = pe.u16();
        pe.skip(12);  // time stamp, symbol table, symbol count
        const uint16_t optionalSize = pe.u16();
        pe.skip(2);  // characteristics

        const size_t optionalStart = pe.offset();
        // This reader ends with the optional header, so a false directory count cannot make it
        // read into the section table.
        ByteReader optional(pe.bytes(optionalSize));
        const uint16_t magic = optional.u16();
        // Where the count of data directories lies: several fields before it are eight bytes wide
        // in PE32+ and four in PE32, which moves it from 92 to 108.
        size_t countOffset;
        if (magic == pe32Magic)
            countOffset = 92;
        else if (magic == pe32PlusMagic)
            countOffset = 108;
        else
            throw MalformedResource("unknown optional header");
        optional.seek(countOffset);
        const uint32_t directoryCount = optional.u32();
        // Dividing what remains by the eight bytes of a directory avoids a product that could
        // overflow.
        if (directoryCount > (optional.remaining() / 8))
            throw MalformedResource("data directories run past the optional header");
        if (directoryCount > resourceDirectoryIndex) {
            optional.skip(8 * resourceDirectoryIndex);
            resourceRva_ = optional.u32();
            resourceSize_ = optional.u32();
        }

        ByteReader sections(file_, optionalStart + optionalSize);
        for (uint16_t i = 0; i < sectionCount; ++i) {
            ByteReader header(sections.bytes(sectionHeaderSize));
            header.skip(8);  // name
            const uint32_t virtualSize = header.u32();
            const uint32_t virtualAddress = header.u32();
            const uint32_t rawSize = header.u32();
            const uint32_t rawOffset = header.u32();
            // The offset is compared first so that the subtraction after it cannot wrap below
            // zero.
            if (rawSize != 0 && (rawOffset > file_.size() || rawSize > file_.size() - rawOffset))
                throw MalformedResource("section runs past the end of the file");
            // Bytes past the virtual size are file padding, not part of the section.
            const uint32_t mapped = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
            if (static_cast<uint64_t>(virtualAddress) + mapped > 0xFFFFFFFFull)
                throw MalformedResource("section beyond the address space");
            sections_.push_back({virtualAddress, mapped, rawOffset});
        }
    }

    // The file bytes of [rva, rva + size), which must lie within one section.
    ByteSpan mapped(uint32_t rva, uint32_t size) const {
        // With a section at 0x1000 and 0x200 mapped bytes, rva 0x11F0 and size 0x10 give start
        // 0x1F0 and just fit, while size 0x11 is refused. The sum is made in 64 bits, so a huge
        // size cannot wrap and pass.
        for (const auto& section : sections_) {
            if (section.mappedSize == 0 || rva < section.virtualAddress) continue;
            const uint64_t start = rva - section.virtualAddress;
            if (start + size > section.mappedSize) continue;
            return file_.subspan(section.fileOffset + start, size);
        }
        throw MalformedResource("data outside every section");
    }

    uint32_t resourceRva() const { return resourceRva_; }
    uint32_t resourceSize() const { return resourceSize_; }

private:
    ByteSpan file_;
    std::vector<Section> sections_;
    uint32_t resourceRva_ = 0;
    uint32_t resourceSize_ = 0;
};

// Walks type / name / language. Offsets in the tree count from the start of the resource
// directory and must stay inside it; each directory is visited at most once, so a tree that
// points back into itself is refused instead of walked forever.
class TreeWalker {
public:
    TreeWalker(const Image& image, ByteSpan tree, ResourceSet& set)
        : image_(image), tree_(tree), set_(set) {}

    void walk() { directory(0, 0, {}, {}); }

private:
    void directory(uint32_t offset, int level, const ResourceName& type, const ResourceName& name) {
        if (!visited_.insert(offset).second) throw MalformedResource("resource tree loops");
        ByteReader reader(tree_, offset);
        reader.skip(12);  // characteristics, time stamp, version
        // The named entries and the numbered ones have a count each, but lie in one run and are
        // read alike. The total is checked against the limit before an entry is read.
        const size_t count = size_t{reader.u16()} + reader.u16();
        entries_ += count;
        if (entries_ > maximumEntries) throw MalformedResource("resource tree too large");
        for (size_t i = 0; i < count; ++i) {
            const uint32_t nameField = reader.u32();
            const uint32_t target = reader.u32();
            const ResourceName key = entryName(nameField, level);
            const bool isDirectory = (target & highBit) != 0;
            // Levels 0, 1 and 2 are type, name and language. The key found at level 0 or 1 is
            // handed down by reference and lives in this loop until the nested call returns.
            if (level < 2) {
                if (!isDirectory) throw MalformedResource("resource data above the language level");
                directory(target & ~highBit, level + 1, level == 0 ? key : type, level == 1 ? key : name);
            } else {
                if (isDirectory) throw MalformedResource("resource tree deeper than three levels");
                data(target, type, name, key.id());
            }
        }
    }

    // A set high bit marks an offset in the tree: 0x80000120 means a length at 0x120 with that
    // many characters after it. Without the bit the field is the number itself.
    ResourceName entryName(uint32_t field, int level) const {
        if (!(field & highBit)) {
            if (field > 0xFFFF) throw MalformedResource("resource number out of range");
            return ResourceName(static_cast<WORD>(field));
        }
        if (level == 2) throw MalformedResource("language given by name");
        ByteReader reader(tree_, field & ~highBit);
        const uint16_t length = reader.u16();
        return ResourceName(reader.counted(length));
    }

    // The data entry lies in the tree, but the address it holds is one of the whole image, so the
    // bytes may lie in a different section.
    void data(uint32_t offset, const ResourceName& type, const ResourceName& name, WORD language) {
        ByteReader reader(tree_, offset);
        const uint32_t rva = reader.u32();
        const uint32_t size = reader.u32();
        set_.add({type, name, language, image_.mapped(rva, size)});
    }

    const Image& image_;
    ByteSpan tree_;
    ResourceSet& set_;
    std::set<uint32_t> visited_;
    size_t entries_ = 0;
};

}  // namespace

std::shared_ptr<const ResourceSet> readPeResources(std::vector<uint8_t> file) {
    auto set = std::make_shared<ResourceSet>(std::move(file));
    // Built on the set's storage because `file` has been moved from, and because the entries must
    // point at bytes that live as long as the set.
    Image image(set->storage());
    image.readHeaders();
    // Only when both are zero does the file count as having no directory; otherwise mapped()
    // judges the pair.
    if (image.resourceRva() != 0 || image.resourceSize() != 0) {
        ByteSpan tree = image.mapped(image.resourceRva(), image.resourceSize());
        TreeWalker(image, tree, *set).walk();
    }
    set->seal();
    return set;
}

}  // namespace pelmora::emu::resources
