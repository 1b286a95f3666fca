// The PE reader on the windres-built fixture library and on damaged copies of it.
#include "emulator/resources/pe_resources.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "resource_fixtures.h"

namespace pelmora::testing {
namespace {

using emu::resources::MalformedResource;
using emu::resources::readPeResources;
using emu::resources::ResourceName;

using Key = std::tuple<std::string, std::string, WORD>;

// Numbers become decimal text, and names are narrowed character by character, which is enough for
// plain ASCII such as BLOB. A name made of digits would read the same as the number.
std::string describe(const ResourceName& name) {
    if (name.isId()) return std::to_string(name.id());
    return std::string(name.text().begin(), name.text().end());
}

// Keeps the order of the set, so comparing with fixtureKeys checks the sorting as well as the
// contents.
std::vector<Key> keysOf(const emu::resources::ResourceSet& set) {
    std::vector<Key> keys;
    for (const auto& entry : set.entries())
        keys.emplace_back(describe(entry.type), describe(entry.name), entry.language);
    return keys;
}

// The fixture's resources in the order of the platform's tree: by type, names before
// numbers, then by language.
const std::vector<Key> fixtureKeys = {
    {"3", "1", 0x0409},       {"3", "2", 0x0409},      {"3", "3", 0x0409},
    {"4", "200", 0x0409},     {"4", "3037", 0x0409},
    {"5", "104", 0x0409},     {"5", "105", 0x0409},    {"5", "110", 0x0409},
    {"5", "120", 0x0409},
    {"6", "1", 0x0409},       {"6", "2", 0x0409},      {"6", "188", 0x0407},
    {"6", "188", 0x0409},     {"6", "190", 0x0409},    {"6", "251", 0x0407},
    {"6", "4096", 0x0409},
    {"10", "BLOB", 0x0409},   {"10", "301", 0x0407},   {"10", "301", 0x0409},
    {"10", "302", 0x0000},    {"10", "302", 0x0407},   {"10", "303", 0x0407},
    {"10", "303", 0x040C},
    {"14", "109", 0x0409},
};

TEST(PeResources, ReadsEveryResourceOfTheFixtureLibrary) {
    auto set = readPeResources(fileBytes(fixturePe));
    EXPECT_EQ(keysOf(*set), fixtureKeys);
    // The name is stored as BLOB and asked for in lower case, so this also checks that the lookup
    // ignores case.
    const auto* blob = entryOf(*set, 10, ResourceName(std::u16string(u"blob")));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(std::string(blob->data.begin(), blob->data.end()), "abc");
    // Every entry points into the file the set keeps.
    for (const auto& entry : set->entries()) {
        // Both ends are checked, since data could start inside the storage and run past it. The
        // end may equal the end of the storage.
        EXPECT_GE(entry.data.data(), set->storage().data());
        EXPECT_LE(entry.data.data() + entry.data.size(), set->storage().data() + set->storage().size());
    }
}

// The same library as a PE32 image: the optional header without the 64-bit fields.
std::vector<uint8_t> asPe32(const std::vector<uint8_t>& file) {
    // Builds the shorter optional header separately, then writes it back with the section table
    // moved up behind it. The fixed part shrinks from 112 to 96 bytes, so with 16 directories the
    // header goes from 240 to 224. Section data keeps its file offsets, so no section header has
    // to change.
    const PeLayout layout(file);
    std::vector<uint8_t> out = file;
    const auto& in = file;
    const size_t o = layout.optionalOffset;
    const uint32_t directoryCount = read32(in, o + 108);
    // The first 24 bytes have the same layout in both formats; only the magic number differs.
    std::vector<uint8_t> optional(in.begin() + o, in.begin() + o + 24);
    write16(optional, 0, 0x10B);
    auto append32 = [&](uint32_t value) {
        for (int i = 0; i < 4; ++i) optional.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    append32(0);                   // base of data
    append32(read32(in, o + 24));  // image base, low half
    // The 40 bytes from the section alignment up to the stack sizes are alike in both formats and
    // are copied whole.
    optional.insert(optional.end(), in.begin() + o + 32, in.begin() + o + 72);
    // The stack and heap reserve and commit sizes are 64-bit fields in the source, and PE32 holds
    // 32 bits of each, so the low halves are taken.
    for (size_t field : {72, 80, 88, 96}) append32(read32(in, o + field));
    append32(read32(in, o + 104));
    append32(directoryCount);
    optional.insert(optional.end(), in.begin() + o + 112, in.begin() + o + 112 + 8 * directoryCount);
    const size_t sectionBytes = 40 * layout.sectionCount;
    // Copied out before the fill below, which wipes the table. Its new place also overlaps the old
    // one.
    std::vector<uint8_t> sections(in.begin() + layout.sectionTable,
                                  in.begin() + layout.sectionTable + sectionBytes);
    // Clears the old header and table together, so that nothing stale is left in the 16 bytes
    // freed behind the moved table.
    std::fill(out.begin() + o, out.begin() + layout.sectionTable + sectionBytes, 0);
    std::copy(optional.begin(), optional.end(), out.begin() + o);
    std::copy(sections.begin(), sections.end(), out.begin() + o + optional.size());
    // The section table is located by this size. With the old value a reader would look for it 16
    // bytes too far on.
    write16(out, layout.peOffset + 20, static_cast<uint16_t>(optional.size()));
    return out;
}

TEST(PeResources, ReadsAPe32ImageAlike) {
    const auto file = fileBytes(fixturePe);
    const auto pe32 = asPe32(file);
    // Makes sure that the converted file really is marked PE32; otherwise the test would only read
    // the 64-bit form again.
    ASSERT_EQ(read16(pe32, PeLayout(pe32).optionalOffset), 0x10B);
    auto set = readPeResources(pe32);
    EXPECT_EQ(keysOf(*set), fixtureKeys);
    auto original = readPeResources(file);
    for (size_t i = 0; i < set->entries().size(); ++i)
        EXPECT_TRUE(std::equal(set->entries()[i].data.begin(), set->entries()[i].data.end(),
                               original->entries()[i].data.begin(), original->entries()[i].data.end()));
}

TEST(PeResources, AnImageWithoutResourceDirectoryHasNoResources) {
    auto file = fileBytes(fixturePe);
    const PeLayout layout(file);
    // The data directories start 112 bytes into the 64-bit optional header and take 8 bytes each.
    // Resources are the third, hence 16 more. Address and size are both cleared, and the reader
    // must give an empty set, not an error.
    const size_t directory = layout.optionalOffset + 112 + 16;
    write32(file, directory, 0);
    write32(file, directory + 4, 0);
    EXPECT_TRUE(readPeResources(file)->empty());
}

// Offsets inside the fixture's resource tree, found by walking it as the reader does.
struct Tree {
    // A reference, so each walk reads the bytes as they are now. A damage that needs an offset
    // from the tree has to fetch it before overwriting the entry that leads there.
    std::vector<uint8_t>& file;
    size_t base;  // file offset of the resource directory
    // File offset of the n-th entry of the directory at tree offset `directory`.
    size_t entry(uint32_t directory, unsigned n) const { return base + directory + 16 + 8 * n; }
    // The second half of an entry is an offset within the tree, and its top bit marks a
    // subdirectory. The bit is masked off, so 0x80000030 gives 0x30.
    uint32_t target(size_t entryOffset) const { return read32(file, entryOffset + 4) & 0x7FFFFFFF; }
    // The first type's first name's first language entry, and its data entry.
    size_t firstLanguageEntry() const { return entry(target(entry(target(entry(0, 0)), 0)), 0); }
    // The data entry starts with the address of the data, followed by its size, so damages write
    // at this offset or 4 bytes after it.
    size_t firstDataEntry() const { return base + target(firstLanguageEntry()); }
};

// One way to break the file. The layout and tree passed to apply save it from searching for
// offsets, and cases that need neither ignore them.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const PeLayout&, const Tree&)> apply;
};

class PeDamage : public ::testing::TestWithParam<Damage> {};

// The layout and tree are taken from the sound file, because after the damage they could no longer
// be found. Only MalformedResource passes: another exception, or a normal return, fails the case.
TEST_P(PeDamage, IsRefused) {
    auto file = fileBytes(fixturePe);
    const PeLayout layout(file);
    const Tree tree{file, layout.resourceFileOffset};
    GetParam().apply(file, layout, tree);
    EXPECT_THROW(readPeResources(file), MalformedResource) << GetParam().what;
}

// Holds for the 64-bit optional header, which the fixture has. The resource directory's address is
// 16 bytes further on and its size 20.
size_t directoriesOf(const PeLayout& l) { return l.optionalOffset + 112; }

// The cases go from the file headers through the sections to the resource tree, and end with files
// cut short. Each starts from a new copy of the fixture, so they do not affect each other.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeDamage,
    ::testing::Values(
        Damage{"no MZ", [](auto& f, auto&, auto&) { f[0] = 'X'; }},
        Damage{"PE header offset past the end", [](auto& f, auto&, auto&) { write32(f, 0x3C, 0xFFFFFFF0u); }},
        Damage{"PE header offset near the end",
               [](auto& f, auto&, auto&) { write32(f, 0x3C, static_cast<uint32_t>(f.size() - 2)); }},
        Damage{"no PE signature", [](auto& f, const PeLayout& l, auto&) { f[l.peOffset + 1] = 'X'; }},
        Damage{"unknown optional header", [](auto& f, const PeLayout& l, auto&) { write16(f, l.optionalOffset, 0x30B); }},
        Damage{"optional header longer than the file",
               [](auto& f, const PeLayout& l, auto&) { write16(f, l.peOffset + 20, 0xFFFF); }},
        Damage{"optional header cut before the directories",
               [](auto& f, const PeLayout& l, auto&) { write16(f, l.peOffset + 20, 100); }},
        Damage{"too many data directories",
               [](auto& f, const PeLayout& l, auto&) { write32(f, l.optionalOffset + 108, 0xFFFFFFFFu); }},
        Damage{"section table past the end",
               [](auto& f, const PeLayout& l, auto&) { write16(f, l.peOffset + 6, 0xFFFF); }},
        Damage{"section data past the end",
               [](auto& f, const PeLayout& l, auto&) {
                   // Changes the file offset of the data in every 40-byte section header, so the
                   // section with the resources is hit wherever it stands.
                   for (unsigned i = 0; i < l.sectionCount; ++i)
                       write32(f, l.sectionTable + 40 * i + 20, 0xFFFFFF00u);
               }},
        Damage{"resource directory outside every section",
               [](auto& f, const PeLayout& l, auto&) { write32(f, directoriesOf(l) + 16, 0x7FFF0000u); }},
        Damage{"resource directory longer than its section",
               [](auto& f, const PeLayout& l, auto&) { write32(f, directoriesOf(l) + 20, 0x00100000u); }},
        Damage{"root directory with more entries than bytes",
               [](auto& f, auto&, const Tree& t) { write16(f, t.base + 14, 0xFFFF); }},
        Damage{"subdirectory pointing back to the root",
               [](auto& f, auto&, const Tree& t) { write32(f, t.entry(0, 0) + 4, 0x80000000u); }},
        Damage{"name directory pointing back to itself",
               [](auto& f, auto&, const Tree& t) {
                   // Read before the write, since the walk goes through the same tree. The top bit
                   // stays set, so the entry still claims to be a directory and leads back to the
                   // one that holds it.
                   const uint32_t names = t.target(t.entry(0, 0));
                   write32(f, t.entry(names, 0) + 4, 0x80000000u | names);
               }},
        Damage{"subdirectory past the tree",
               [](auto& f, auto&, const Tree& t) { write32(f, t.entry(0, 0) + 4, 0x80FFFFF0u); }},
        Damage{"data where a directory belongs",
               [](auto& f, auto&, const Tree& t) { write32(f, t.entry(0, 0) + 4, t.target(t.entry(0, 0))); }},
        Damage{"directory at the language level",
               [](auto& f, auto&, const Tree& t) {
                   // The offset stays the same and only the directory bit is added, so a data
                   // entry is presented as a fourth level of directories.
                   write32(f, t.firstLanguageEntry() + 4, 0x80000000u | t.target(t.firstLanguageEntry()));
               }},
        Damage{"language given by name",
               [](auto& f, auto&, const Tree& t) { write32(f, t.firstLanguageEntry(), 0x80000000u); }},
        Damage{"name string past the tree",
               [](auto& f, auto&, const Tree& t) { write32(f, t.entry(0, 0), 0x8FFFFFF0u); }},
        Damage{"name string longer than the tree",
               [](auto& f, const PeLayout& l, const Tree& t) {
                   // RCDATA's first name is the string BLOB.
                   for (unsigned type = 0; type < 8; ++type) {
                       // The type is searched by its number, so the case does not depend on its
                       // place in the root directory. By fixtureKeys it is the fifth, index 4.
                       if (read32(f, t.entry(0, type)) != 10) continue;
                       const uint32_t names = t.target(t.entry(0, type));
                       // Names sort before numbers, so the first entry is BLOB. For a named entry
                       // the first field is the offset of the string with the top bit set, which
                       // is masked off.
                       const uint32_t text = read32(f, t.entry(names, 0)) & 0x7FFFFFFF;
                       // The string starts with a 16-bit count of two-byte characters. A count
                       // equal to the tree's size in bytes therefore runs past its end from any
                       // place inside it, provided that the size fits in 16 bits.
                       write16(f, t.base + text, static_cast<uint16_t>(l.resourceSize));
                       return;
                   }
                   // Leaves only this lambda, but records the failure, so the case cannot pass
                   // unnoticed if the fixture loses this type.
                   FAIL() << "no RCDATA in the fixture";
               }},
        Damage{"resource number above 16 bits",
               [](auto& f, auto&, const Tree& t) { write32(f, t.entry(0, 0), 0x00010003u); }},
        Damage{"data outside every section",
               [](auto& f, auto&, const Tree& t) { write32(f, t.firstDataEntry(), 0x7FFF0000u); }},
        Damage{"data longer than its section",
               [](auto& f, auto&, const Tree& t) { write32(f, t.firstDataEntry() + 4, 0xFFFFFFF0u); }},
        Damage{"cut in the middle", [](auto& f, auto&, auto&) { f.resize(f.size() / 2); }},
        Damage{"cut inside the headers", [](auto& f, auto&, auto&) { f.resize(0x90); }},
        Damage{"empty", [](auto& f, auto&, auto&) { f.clear(); }}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so all else is
        // dropped: "no MZ" becomes noMZ. The descriptions must still differ once stripped, because
        // the names have to be unique.
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

}  // namespace
}  // namespace pelmora::testing
