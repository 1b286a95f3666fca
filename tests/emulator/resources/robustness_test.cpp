// Damaged copies of the fixtures, every way: cut at every length, every byte of the headers and
// the resource tree changed. Each copy is refused or read, and whatever is read is then parsed
// by every parser that fits its type; nothing may read outside the bytes it was given (the
// suite runs under AddressSanitizer in CI, built with PELMORA_SANITIZE).
#include <gtest/gtest.h>

#include <functional>

#include "emulator/resources/dialog_template.h"
#include "emulator/resources/icon.h"
#include "emulator/resources/menu_template.h"
#include "emulator/resources/pe_resources.h"
#include "emulator/resources/res_format.h"
#include "emulator/resources/string_table.h"
#include "resource_fixtures.h"

namespace pelmora::testing {
namespace {

using namespace emu::resources;

struct Outcome {
    size_t refused = 0;
    size_t read = 0;
};

// Parses every resource of the set by its type; a parser may refuse, nothing else.
void parseEverything(const ResourceSet& set) {
    auto refusedOrParsed = [](const std::function<void()>& parse) {
        try {
            parse();
        } catch (const MalformedResource&) {
        }
    };
    for (const auto& entry : set.entries()) {
        if (!entry.type.isId()) continue;
        switch (entry.type.id()) {
            case 4: refusedOrParsed([&] { parseMenuTemplate(entry.data); }); break;
            case 5: refusedOrParsed([&] { parseDialogTemplate(entry.data); }); break;
            case 6:
                for (unsigned i = 0; i < stringsPerBlock; ++i)
                    refusedOrParsed([&] { findInStringBlock(entry.data, i); });
                break;
            case 3: refusedOrParsed([&] { decodeIconImage(entry.data); }); break;
            case 14:
                refusedOrParsed([&] {
                    loadIcon(entry.data, [&](WORD id) -> std::optional<ByteSpan> {
                        auto found = set.find(ResourceName(WORD{3}), ResourceName(id));
                        if (!found.entry) return std::nullopt;
                        return found.entry->data;
                    });
                });
                break;
            default: break;
        }
    }
}

// Reads one damaged copy; the copy lives in a buffer of exactly its size.
template <class Reader>
void tryCopy(const Reader& read, std::vector<uint8_t> copy, Outcome& outcome) {
    try {
        auto set = read(std::move(copy));
        ++outcome.read;
        parseEverything(*set);
    } catch (const MalformedResource&) {
        ++outcome.refused;
    }
}

auto readPe = [](std::vector<uint8_t> bytes) { return readPeResources(std::move(bytes)); };
auto readRes = [](std::vector<uint8_t> bytes) { return readResFormat(std::move(bytes)); };

TEST(Robustness, PeCutAtEveryLengthIsRefused) {
    const auto file = fileBytes(fixturePe);
    const PeLayout layout(file);
    // Past the resource section's data only file padding is cut.
    const size_t needed = layout.resourceFileOffset + layout.resourceSize;
    Outcome outcome;
    for (size_t length = 0; length < needed; ++length)
        tryCopy(readPe, std::vector<uint8_t>(file.begin(), file.begin() + length), outcome);
    EXPECT_EQ(outcome.read, 0u);
    EXPECT_EQ(outcome.refused, needed);
}

TEST(Robustness, ResCutAtEveryLengthIsRefusedOrReadsLess) {
    const auto file = fileBytes(fixtureRes);
    const size_t whole = readResFormat(file)->entries().size();
    Outcome outcome;
    for (size_t length = 0; length < file.size(); ++length) {
        std::vector<uint8_t> copy(file.begin(), file.begin() + length);
        try {
            auto set = readResFormat(std::move(copy));
            // Cut right after an entry: a shorter, sound file.
            EXPECT_LT(set->entries().size(), whole) << length;
            ++outcome.read;
            parseEverything(*set);
        } catch (const MalformedResource&) {
            ++outcome.refused;
        }
    }
    EXPECT_GT(outcome.refused, file.size() * 9 / 10);
}

// Every byte of the headers, the section table and the resource tree (all of the section up
// to the first resource's data), each changed to a few values that break offsets and counts.
TEST(Robustness, PeWithAnyHeaderOrTreeByteChangedIsRefusedOrRead) {
    const auto file = fileBytes(fixturePe);
    const PeLayout layout(file);
    auto set = readPeResources(file);
    size_t firstData = file.size();
    for (const auto& entry : set->entries())
        firstData = std::min(firstData, static_cast<size_t>(entry.data.data() - set->storage().data()));
    std::vector<size_t> offsets;
    for (size_t i = 0; i < layout.sectionTable + 40 * layout.sectionCount; ++i) offsets.push_back(i);
    for (size_t i = layout.resourceFileOffset; i < firstData; ++i) offsets.push_back(i);

    Outcome outcome;
    for (size_t offset : offsets)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x7F), uint8_t(file[offset] ^ 0x80)}) {
            if (value == file[offset]) continue;
            auto copy = file;
            copy[offset] = value;
            tryCopy(readPe, std::move(copy), outcome);
        }
    EXPECT_GT(outcome.refused, 0u);
    EXPECT_GT(outcome.read, 0u);
}

// Every byte of the resource data itself, so that the parsers meet damaged templates, string
// blocks, groups and images.
TEST(Robustness, ResourcesWithAnyByteChangedAreRefusedOrParsed) {
    const auto file = fileBytes(fixtureRes);
    Outcome outcome;
    for (size_t offset = 0; offset < file.size(); ++offset)
        for (uint8_t value : {uint8_t(0xFF), uint8_t(file[offset] ^ 0x01)}) {
            if (value == file[offset]) continue;
            auto copy = file;
            copy[offset] = value;
            tryCopy(readRes, std::move(copy), outcome);
        }
    EXPECT_GT(outcome.refused, 0u);
    EXPECT_GT(outcome.read, 0u);
}

// Each parser on its own resource cut at every length: every cut refused, never an overrun.
TEST(Robustness, TemplatesCutAtEveryLengthAreRefused) {
    auto set = readPeResources(fileBytes(fixturePe));
    const std::pair<WORD, std::function<void(ByteSpan)>> parsers[] = {
        {4, [](ByteSpan data) { parseMenuTemplate(data); }},
        {5, [](ByteSpan data) { parseDialogTemplate(data); }},
        {3, [](ByteSpan data) { decodeIconImage(data); }},
        {14, [](ByteSpan data) { parseIconGroup(data); }},
    };
    for (const auto& [type, parse] : parsers)
        for (const auto& entry : set->entries()) {
            if (!(entry.type == ResourceName(type))) continue;
            parse(entry.data);  // whole: sound
            // Every cut is refused up to the length the parser needs, which may leave out
            // the final padding to a DWORD but no more.
            size_t needed = 0;
            for (size_t length = 0; length <= entry.data.size(); ++length) {
                std::vector<uint8_t> cut(entry.data.begin(), entry.data.begin() + length);
                try {
                    parse(cut);
                    needed = length;
                    break;
                } catch (const MalformedResource&) {
                }
            }
            EXPECT_GE(needed + 3, entry.data.size()) << "type " << type << " name " << entry.name.id();
        }
}

}  // namespace
}  // namespace pelmora::testing
