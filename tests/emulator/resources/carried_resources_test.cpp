// Resources carried as .res bytes: the bare .res file, and the same bytes inside an ELF shared
// library found through its handle.
#include <gtest/gtest.h>

#include "emulator/resources/embedded_resources.h"
#include "emulator/resources/pe_resources.h"
#include "emulator/resources/res_format.h"
#include "resource_fixtures.h"

namespace pelmora::testing {
namespace {

using emu::resources::MalformedResource;
using emu::resources::readEmbeddedResources;
using emu::resources::readPeResources;
using emu::resources::readResFormat;
using emu::resources::ResourceSet;

// Same keys, same bytes.
void expectSameResources(const ResourceSet& actual, const ResourceSet& expected) {
    ASSERT_EQ(actual.entries().size(), expected.entries().size());
    for (size_t i = 0; i < actual.entries().size(); ++i) {
        const auto& a = actual.entries()[i];
        const auto& e = expected.entries()[i];
        EXPECT_TRUE(a.type == e.type && a.name == e.name && a.language == e.language) << "entry " << i;
        EXPECT_TRUE(std::equal(a.data.begin(), a.data.end(), e.data.begin(), e.data.end())) << "entry " << i;
    }
}

TEST(CarriedResources, ResFileHoldsWhatThePeLibraryHolds) {
    auto fromRes = readResFormat(fileBytes(fixtureRes));
    auto fromPe = readPeResources(fileBytes(fixturePe));
    ASSERT_FALSE(fromPe->empty());
    expectSameResources(*fromRes, *fromPe);
}

TEST(CarriedResources, SharedLibraryCarriesThemInItsOwnData) {
    OpenedLibrary library(fixtureEmbedded);
    auto carried = readEmbeddedResources(library.handle());
    expectSameResources(*carried, *readPeResources(fileBytes(fixturePe)));
    // Read in place: the set keeps no copy.
    EXPECT_TRUE(carried->storage().empty());
}

TEST(CarriedResources, LibraryWithoutResourcesHasNone) {
    // The bare library is loaded after the one that carries resources, so that a lookup
    // through the global scope would find the other library's symbols.
    OpenedLibrary carrier(fixtureEmbedded);
    OpenedLibrary bare(fixtureBare);
    EXPECT_TRUE(readEmbeddedResources(bare.handle())->empty());
}

struct ResDamage {
    const char* what;
    size_t offset;  // in the file, counted from the first real entry
    std::vector<uint8_t> bytes;
};

TEST(CarriedResources, DamagedResFileIsRefused) {
    const auto original = fileBytes(fixtureRes);
    const size_t first = 32;  // after the empty marker entry
    const ResDamage damages[] = {
        {"data size past the end", 0, {0xF0, 0xFF, 0xFF, 0x7F}},
        {"header size past the end", 4, {0xF0, 0xFF, 0xFF, 0x7F}},
        {"header too short for its names", 4, {0x0C, 0, 0, 0}},
        {"header shorter than its own sizes", 4, {0x04, 0, 0, 0}},
        {"type string without end", 8, std::vector<uint8_t>(0x18, 'A')},
    };
    for (const auto& damage : damages) {
        auto file = original;
        std::copy(damage.bytes.begin(), damage.bytes.end(), file.begin() + first + damage.offset);
        EXPECT_THROW(readResFormat(file), MalformedResource) << damage.what;
    }
    auto trailing = original;
    trailing.push_back(0);
    trailing.push_back(0);
    trailing.push_back(0);
    trailing.push_back(0);
    trailing.push_back(0);
    EXPECT_THROW(readResFormat(trailing), MalformedResource) << "a partial header after the last entry";
    auto duplicated = original;
    duplicated.insert(duplicated.end(), original.begin() + first, original.end());
    EXPECT_THROW(readResFormat(duplicated), MalformedResource) << "every resource twice";
}

}  // namespace
}  // namespace pelmora::testing
