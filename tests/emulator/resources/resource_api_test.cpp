// FindResourceW, LoadResource, SizeofResource, LockResource and LoadStringW on a PE data file
// and on a shared library that carries its resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emulator/resources/resource_modules.h"
#include "platform/resources.h"
#include "resource_fixtures.h"
#include "support/temp_handheld.h"

namespace pelmora::testing {
namespace {

using emu::resources::ResourceModules;

// Planted as the last error before a call. Finding it again afterwards means the call left the
// last error alone, and it differs from the error codes the tests expect.
constexpr DWORD noError = 0xDEADBEEF;

std::u16string text(const WCHAR* characters, size_t length) { return std::u16string(characters, length); }

// Each test runs against both carriers: the PE library as a data file and the ELF library.
enum class Carrier { dataFile, library };

// Each TEST_P below runs twice, and the bodies use only module_, so they can't tell which carrier
// is behind it. What holds for a data file must therefore hold for a library as well.
class ResourceApi : public ::testing::TestWithParam<Carrier> {
protected:
    // The last error is planted at the very end, so that nothing the opening or attaching leaves
    // behind reaches the test. FindsLoadsAndSizesAResource counts on this, as it plants no value
    // of its own.
    void SetUp() override {
        auto& modules = handheld_.handheld().get<ResourceModules>();
        if (GetParam() == Carrier::dataFile) {
            module_ = modules.openDataFile(fixturePe);
        } else {
            // The library has to be open before it can be attached, because both the module and
            // the handle come from it. A library that can't be opened throws here, before the test
            // body runs.
            library_ = std::make_unique<OpenedLibrary>(fixtureEmbedded);
            module_ = library_->module();
            modules.attachLibrary(module_, library_->handle());
        }
        SetLastError(noError);
    }

    std::string rcdata(LPCWSTR name) {
        HRSRC found = FindResourceW(module_, name, RT_RCDATA);
        if (!found) return "<none>";
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module_, found)));
        return std::string(bytes, SizeofResource(module_, found));
    }

    TempHandheld handheld_;
    std::unique_ptr<OpenedLibrary> library_;
    HMODULE module_ = nullptr;
};

TEST_P(ResourceApi, FindsLoadsAndSizesAResource) {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(104), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(module_, found);
    ASSERT_NE(loaded, nullptr);
    // The loaded handle is already the address of the data, so locking gives back the same
    // pointer.
    EXPECT_EQ(LockResource(loaded), loaded);
    const DWORD size = SizeofResource(module_, found);
    // 18 bytes are the fixed head of a plain dialog template: two DWORDs, the item count and four
    // 16-bit coordinates. The assertion also guards the four bytes copied below.
    ASSERT_GE(size, 18u);
    // The plain template starts with the style the .rc gave.
    DWORD style;
    // Copied rather than read through a cast pointer, so the test needs no particular alignment of
    // the data.
    std::memcpy(&style, LockResource(loaded), sizeof style);
    EXPECT_EQ(style, 0x80C00AC0u);
    // The value planted in SetUp must have survived the find, load, size and lock calls: success
    // does not touch the last error.
    EXPECT_EQ(GetLastError(), noError);
}

// A name that starts with # is a decimal number, so "#301" finds what MAKEINTRESOURCEW(301) finds.
// If the rest is not a whole 16-bit number, nothing is found.
TEST_P(ResourceApi, NamesByNumberStringOrNumberWrittenOut) {
    EXPECT_EQ(rcdata(u"BLOB"), "abc");
    EXPECT_EQ(rcdata(u"blob"), "abc") << "names compare without case";
    EXPECT_EQ(rcdata(u"#301"), "en");
    // The type may be written out the same way: "#5" is RT_DIALOG.
    EXPECT_NE(FindResourceW(module_, u"#104", u"#5"), nullptr);
    EXPECT_EQ(FindResourceW(module_, u"#", RT_RCDATA), nullptr);
    // 70000 does not fit in 16 bits. Cut down to a WORD it would become 4464 and ask for a
    // different resource.
    EXPECT_EQ(FindResourceW(module_, u"#70000", RT_RCDATA), nullptr);
    // The digits must reach the end of the name; stopping at the x would look for number 3.
    EXPECT_EQ(FindResourceW(module_, u"#3x", RT_RCDATA), nullptr);
}

// The language order: neutral, the user's default (U.S. English), U.S. English, the first.
TEST_P(ResourceApi, ChoosesTheLanguageInThePlatformsOrder) {
    // The content of each of these resources names its own language, so the returned text shows
    // which entry was chosen.
    EXPECT_EQ(rcdata(MAKEINTRESOURCEW(301)), "en") << "English over German";
    EXPECT_EQ(rcdata(MAKEINTRESOURCEW(302)), "neutral") << "neutral over German";
    EXPECT_EQ(rcdata(MAKEINTRESOURCEW(303)), "de") << "the lowest language when none is preferred";
}

// A missing type is reported as such even when the name exists under another type: 104 is a
// dialog, but asking for it as a bitmap gives the type error. The name error needs a type that is
// there.
TEST_P(ResourceApi, MissesAreReportedByWhatIsMissing) {
    // A null name or type is the same pointer as MAKEINTRESOURCEW(0), so it asks for number 0 and
    // gets the ordinary error for a miss. The module 0x1235 is odd, as data file handles are, but
    // belongs to no open file.
    struct Case {
        HMODULE module;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error;
    } cases[] = {
        {module_, MAKEINTRESOURCEW(999), RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {module_, MAKEINTRESOURCEW(104), RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {module_, u"NOSUCH", RT_RCDATA, ERROR_RESOURCE_NAME_NOT_FOUND},
        {module_, MAKEINTRESOURCEW(104), nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {module_, nullptr, RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, MAKEINTRESOURCEW(104), RT_DIALOG, ERROR_INVALID_HANDLE},
        {reinterpret_cast<HMODULE>(0x1235), MAKEINTRESOURCEW(104), RT_DIALOG, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        // Planted anew for each case. Several cases expect the same code, and without this one
        // could pass on the error its predecessor left.
        SetLastError(noError);
        EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// A resource handle is good only together with the module it was found in. LoadResource and
// SizeofResource must both check that before they use the address.
TEST_P(ResourceApi, ForeignResourceHandlesAreRefused) {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(104), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    // A handle of another module, an address inside an entry, and a made-up one.
    auto& modules = handheld_.handheld().get<ResourceModules>();
    // The same file opened once more is a module of its own, so its handles are foreign to module_
    // even though the contents are equal.
    HMODULE other = modules.openDataFile(fixturePe);
    HRSRC foreign = FindResourceW(other, MAKEINTRESOURCEW(104), RT_DIALOG);
    ASSERT_NE(foreign, nullptr);
    const HRSRC refused[] = {foreign, reinterpret_cast<HRSRC>(reinterpret_cast<char*>(found) + 1),
                             reinterpret_cast<HRSRC>(uintptr_t{0x4000}), nullptr};
    for (HRSRC resource : refused) {
        SetLastError(noError);
        EXPECT_EQ(LoadResource(module_, resource), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(noError);
        // A size of 0 could also mean an empty resource; the last error is what marks it as a
        // refusal.
        EXPECT_EQ(SizeofResource(module_, resource), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // With its own module the same handle works, so the refusals above came from the wrong pairing
    // and not from a bad handle.
    EXPECT_NE(LoadResource(other, foreign), nullptr);
}

// Strings are cut to capacity - 1 and terminated; the buffer past the terminator stays as it was.
TEST_P(ResourceApi, LoadStringCutsToTheCapacity) {
    const std::u16string forty = u"A string that is forty characters long..";
    // The cases at capacities 41 and 40 sit right at the edge of this length, so a miscounted
    // literal would make them test something else.
    ASSERT_EQ(forty.size(), 40u);
    // String 3005 with capacity 41 fits whole with its terminator, 40 leaves 39 characters, 2
    // leaves "A" and 1 only the terminator. The ids 0, 15, 16 and 65535 are edges of the blocks of
    // 16: 0 and 15 are the first and last slot of block 1, 16 opens block 2, and 65535 ends block
    // 4096.
    struct Case {
        UINT id;
        int capacity;
        std::u16string expected;
    } cases[] = {
        {3005, 256, forty},
        {3005, 41, forty},
        {3005, 40, forty.substr(0, 39)},
        {3005, 32, forty.substr(0, 31)},
        {3005, 2, u"A"},
        {3005, 1, u""},
        {3032, 64, u"Ger\u00e4t \u2013 20 \u20ac"},
        {0, 16, u"zero"},
        {15, 16, u"fifteen"},
        {16, 16, u"sixteen"},
        {65535, 16, u"last"},
        {3004, 32, u"Fehler"},        // the English one, not the German
        {4000, 32, u"nur deutsch"},  // only in German
    };
    for (const auto& c : cases) {
        // Must stay larger than the largest capacity in the table, 256, because the check for an
        // overrun reads the element at index capacity.
        WCHAR buffer[300];
        std::fill(std::begin(buffer), std::end(buffer), u'\xCCCC');
        const int copied = LoadStringW(module_, c.id, buffer, c.capacity);
        // The returned count leaves out the terminator: 39 for string 3005 at capacity 40.
        EXPECT_EQ(copied, static_cast<int>(c.expected.size())) << c.id << "/" << c.capacity;
        EXPECT_EQ(text(buffer, c.expected.size()), c.expected) << c.id << "/" << c.capacity;
        EXPECT_EQ(buffer[c.expected.size()], 0) << c.id << "/" << c.capacity;
        // The first element the call was not allowed to write must still hold the fill value.
        EXPECT_EQ(buffer[c.capacity], u'\xCCCC') << "overrun at " << c.id << "/" << c.capacity;
    }
}

TEST_P(ResourceApi, LoadStringOfAMissingStringEmptiesTheBuffer) {
    // 14 is in a block that exists, 17 in another, 5000 in a block that does not.
    for (UINT id : {14u, 17u, 5000u, 70000u}) {
        // The terminator has to replace the x, while the y shows that nothing after it was
        // written. Starting with an empty buffer would prove neither.
        WCHAR buffer[8] = {u'x', u'y', u'z'};
        SetLastError(noError);
        EXPECT_EQ(LoadStringW(module_, id, buffer, 8), 0) << id;
        EXPECT_EQ(buffer[0], 0) << id;
        EXPECT_EQ(buffer[1], u'y') << id;
        // Only that an error was set is checked, not which one. 70000 is covered too, an id beyond
        // the 16 bits a string can have.
        EXPECT_NE(GetLastError(), noError) << id;
    }
}

// With capacity 0 the buffer argument is no buffer but the address of a pointer, which receives
// the place of the string inside its block. The result is still the length. String 3032 lies in
// block 3032 / 16 + 1 = 190, at index 3032 % 16 = 8.
TEST_P(ResourceApi, LoadStringWithCapacityZeroGivesTheStringInPlace) {
    const WCHAR* inPlace = nullptr;
    const int length = LoadStringW(module_, 3032, reinterpret_cast<LPWSTR>(&inPlace), 0);
    ASSERT_EQ(length, 12);
    ASSERT_NE(inPlace, nullptr);
    // Built from pointer and length, because strings in a block are counted and need no
    // terminator.
    EXPECT_EQ(text(inPlace, 12), u"Ger\u00e4t \u2013 20 \u20ac");
    // The string lies inside the module's resource, not in a copy.
    HRSRC block = FindResourceW(module_, MAKEINTRESOURCEW(3032 / 16 + 1), RT_STRING);
    ASSERT_NE(block, nullptr);
    const auto* begin = static_cast<const char*>(LockResource(LoadResource(module_, block)));
    const auto* at = reinterpret_cast<const char*>(inPlace);
    // 24 is 12 characters of two bytes. The start must lie strictly behind the block's start,
    // since at least the string's own length word comes first.
    EXPECT_TRUE(at > begin && at + 24 <= begin + SizeofResource(module_, block));

    const WCHAR* untouched = u"unchanged";
    // Points at a known text so that the last check can compare addresses: for a missing string
    // the caller's pointer is not even set to null.
    const WCHAR* missing = untouched;
    EXPECT_EQ(LoadStringW(module_, 17, reinterpret_cast<LPWSTR>(&missing), 0), 0);
    EXPECT_EQ(missing, untouched);
}

// String 3004 exists, so each failure here comes from the arguments alone. A negative capacity
// leaves the buffer as it was, whereas a bad module with a usable buffer still empties it.
TEST_P(ResourceApi, LoadStringRefusesBadArguments) {
    WCHAR buffer[4] = {u'x'};
    SetLastError(noError);
    EXPECT_EQ(LoadStringW(module_, 3004, nullptr, 10), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(noError);
    EXPECT_EQ(LoadStringW(module_, 3004, buffer, -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(buffer[0], u'x');
    SetLastError(noError);
    EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(0x1235), 3004, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(buffer[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Carriers, ResourceApi, ::testing::Values(Carrier::dataFile, Carrier::library),
                         [](const auto& info) {
                             // These become the suffixes of the test names, which must differ from
                             // each other. A third carrier would need its own name here and its
                             // own branch in SetUp, as both treat whatever is not dataFile as the
                             // library.
                             return info.param == Carrier::dataFile ? "DataFile" : "Library";
                         });

TEST(ResourceModules, ClosingADataFileEndsItsHandle) {
    TempHandheld handheld;
    auto& modules = handheld.handheld().get<ResourceModules>();
    HMODULE module = modules.openDataFile(fixturePe);
    // The lowest bit is set in the handle of a data file.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(module) & 1, 1u);
    EXPECT_TRUE(modules.isDataFile(module));
    // Shows that the handle worked before the close, so the miss afterwards is due to the close.
    ASSERT_NE(FindResourceW(module, MAKEINTRESOURCEW(104), RT_DIALOG), nullptr);
    EXPECT_TRUE(modules.closeDataFile(module));
    // Closing twice is answered with false.
    EXPECT_FALSE(modules.closeDataFile(module));
    SetLastError(noError);
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(104), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// closeDataFile must refuse a library and leave it attached, which the lookup right after it
// proves. Only detach ends the lookups, although the library itself is still open at that point.
TEST(ResourceModules, ALibraryIsNoDataFile) {
    TempHandheld handheld;
    auto& modules = handheld.handheld().get<ResourceModules>();
    OpenedLibrary library(fixtureEmbedded);
    modules.attachLibrary(library.module(), library.handle());
    EXPECT_FALSE(modules.isDataFile(library.module()));
    EXPECT_FALSE(modules.closeDataFile(library.module()));
    EXPECT_NE(FindResourceW(library.module(), MAKEINTRESOURCEW(104), RT_DIALOG), nullptr);
    modules.detach(library.module());
    EXPECT_EQ(FindResourceW(library.module(), MAKEINTRESOURCEW(104), RT_DIALOG), nullptr);
}

// Attaching such a library succeeds; the lack shows only at the lookup, with an error of its own
// that differs from a missing type or name.
TEST(ResourceModules, ALibraryWithoutResourcesHasNoResourceSection) {
    TempHandheld handheld;
    auto& modules = handheld.handheld().get<ResourceModules>();
    OpenedLibrary library(fixtureBare);
    modules.attachLibrary(library.module(), library.handle());
    SetLastError(noError);
    EXPECT_EQ(FindResourceW(library.module(), MAKEINTRESOURCEW(104), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    WCHAR buffer[4] = {u'x'};
    EXPECT_EQ(LoadStringW(library.module(), 3004, buffer, 4), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST(ResourceModules, DamagedOrMissingDataFilesDoNotOpen) {
    TempHandheld handheld;
    auto& modules = handheld.handheld().get<ResourceModules>();
    const auto cut = (handheld.folder() / "cut.dll").string();
    auto bytes = fileBytes(fixturePe);
    const PeLayout layout(bytes);
    // Cuts in the middle of the resource data, so the headers and the section table stay whole and
    // the damage lies in the resources. The layout holds plain offsets, not pointers, and remains
    // usable after the resize.
    bytes.resize(layout.resourceFileOffset + layout.resourceSize / 2);
    writeFile(cut, bytes);
    EXPECT_THROW(modules.openDataFile(cut), emu::resources::MalformedResource);
    // An absent file is a file system error and not a malformed resource, so callers can tell the
    // two apart.
    EXPECT_THROW(modules.openDataFile(handheld.folder() / "absent.dll"), std::filesystem::filesystem_error);
}

TEST(ResourceModules, PowerOffEndsEveryHandle) {
    TempHandheld handheld;
    auto& modules = handheld.handheld().get<ResourceModules>();
    HMODULE module = modules.openDataFile(fixturePe);
    // The module is deliberately not closed first. The reference taken before the reboot is used
    // again after it, so the test relies on the ResourceModules object itself living on.
    handheld.handheld().reboot();
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(104), RT_DIALOG), nullptr);
    EXPECT_FALSE(modules.isDataFile(module));
}

}  // namespace
}  // namespace pelmora::testing

namespace pelmora::testing {
namespace {

// A string block whose lengths run past its end is refused, not read beyond.
TEST(ResourceModules, LoadStringRefusesABrokenBlock) {
    TempHandheld handheld;
    // String 0 has length 0 and string 1 claims 100 characters, which is 200 bytes, but only the
    // two bytes of the A follow.
    static const uint8_t broken[] = {0x00, 0x00, 0x64, 0x00, 'A', 0x00};  // string 1: 100 characters
    auto set = std::make_shared<emu::resources::ResourceSet>();
    // Type 6 is the string table and block 1 holds the ids 0 to 15, so both lookups below land in
    // this block.
    set->add({emu::resources::ResourceName(WORD{6}), emu::resources::ResourceName(WORD{1}), 0x0409, broken});
    set->seal();
    HMODULE module = reinterpret_cast<HMODULE>(uintptr_t{0x6000});
    handheld.handheld().get<ResourceModules>().attach(module, set);
    WCHAR buffer[8] = {u'x'};
    SetLastError(noError);
    EXPECT_EQ(LoadStringW(module, 1, buffer, 8), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    SetLastError(noError);
    // String 0 lies before the damage and can be read. Having length 0, it counts as missing and
    // not as invalid data.
    EXPECT_EQ(LoadStringW(module, 0, buffer, 8), 0) << "string 0 is empty";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace
}  // namespace pelmora::testing
