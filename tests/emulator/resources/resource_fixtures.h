// The windres-built fixtures of the resource tests (see fixtures/), and helpers around them.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/resources/resource_set.h"

namespace pelmora::testing {

// The build supplies these paths as macros. The variables are inline because the pointers are not
// const themselves and would otherwise be defined once in each source file that includes this
// header.
inline const char* fixturePe = PELMORA_FIXTURE_PE;
inline const char* fixtureRes = PELMORA_FIXTURE_RES;
inline const char* fixtureEmbedded = PELMORA_FIXTURE_EMBEDDED;
inline const char* fixtureBare = PELMORA_FIXTURE_BARE;

// Throws when the file can't be opened, so that a missing fixture is not mistaken for an empty
// one.
inline std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian: the bytes 78 56 34 12 give 0x12345678. Only the top byte needs the cast, since a
// plain uint8_t is promoted to int and a shift by 24 could reach its sign bit. at() throws when
// the offset runs past the end.
inline uint32_t read32(const std::vector<uint8_t>& bytes, size_t offset) {
    return bytes.at(offset) | (bytes.at(offset + 1) << 8) | (bytes.at(offset + 2) << 16) |
           (uint32_t{bytes.at(offset + 3)} << 24);
}
inline uint16_t read16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}
// The inverse of read32, lowest byte first. It overwrites in place and never grows the vector.
inline void write32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}
inline void write16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

// Where the parts of the fixture PE lie, read from its headers.
struct PeLayout {
    size_t peOffset;
    size_t optionalOffset;
    size_t optionalSize;
    size_t sectionTable;
    unsigned sectionCount;
    uint32_t resourceRva;
    uint32_t resourceSize;
    // Stays 0 when no section contains the resource address.
    size_t resourceFileOffset;  // of the resource directory

    explicit PeLayout(const std::vector<uint8_t>& file) {
        // The DOS header keeps the offset of the PE signature at 0x3C. Behind the 4 signature
        // bytes lies the 20-byte file header, hence the optional header at 24.
        peOffset = read32(file, 0x3C);
        sectionCount = read16(file, peOffset + 6);
        optionalSize = read16(file, peOffset + 20);
        optionalOffset = peOffset + 24;
        sectionTable = optionalOffset + optionalSize;
        // 0x20B marks PE32+, whose data directories start at 112 instead of 96. Each directory
        // takes 8 bytes and the resource one has index 2, hence the 16 below.
        const size_t directories = optionalOffset + (read16(file, optionalOffset) == 0x20B ? 112 : 96);
        resourceRva = read32(file, directories + 16);
        resourceSize = read32(file, directories + 20);
        resourceFileOffset = 0;
        for (unsigned i = 0; i < sectionCount; ++i) {
            // A section header is 40 bytes long.
            const size_t section = sectionTable + 40 * i;
            const uint32_t va = read32(file, section + 12), raw = read32(file, section + 20);
            // Turns the address in memory into a place in the file. With va 0x5000, raw 0x1200 and
            // a resource address of 0x5010, the offset is 0x1210.
            if (resourceRva >= va && resourceRva < va + read32(file, section + 16))
                resourceFileOffset = raw + (resourceRva - va);
        }
    }
};

// The fixture library opened with dlopen for as long as the object lives.
class OpenedLibrary {
public:
    // RTLD_NOW makes unresolved symbols fail here and not later in a test. When the constructor
    // throws, the destructor does not run, so dlclose never gets a null handle.
    explicit OpenedLibrary(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(dlerror());
    }
    ~OpenedLibrary() { dlclose(handle_); }
    // A copy would close the same handle a second time.
    OpenedLibrary(const OpenedLibrary&) = delete;
    OpenedLibrary& operator=(const OpenedLibrary&) = delete;
    void* handle() const { return handle_; }
    // The handle from dlopen doubles as the module handle.
    HMODULE module() const { return static_cast<HMODULE>(handle_); }

private:
    void* handle_;
};

// The bytes of one resource, or an empty vector with found = false.
inline const emu::resources::ResourceEntry* entryOf(const emu::resources::ResourceSet& set, WORD type,
                                                    const emu::resources::ResourceName& name) {
    // Null when the set has no such resource, which callers must check.
    return set.find(emu::resources::ResourceName(type), name).entry;
}

}  // namespace pelmora::testing
