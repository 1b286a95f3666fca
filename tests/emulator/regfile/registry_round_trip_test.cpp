// .reg files into the registry and back out, through the public registry functions: the
// fixtures come back byte for byte, the stored bytes are what the file means, deletions act,
// and a malformed file changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "document_text.h"
#include "emulator/regfile/reg_parser.h"
#include "emulator/regfile/reg_writer.h"
#include "emulator/regfile/registry_export.h"
#include "emulator/regfile/registry_import.h"
#include "emulator/text/text_encoding.h"
#include "emulator/text/utf.h"
#include "emulator/registry/registry.h"
#include "support/temp_handheld.h"

using namespace pelmora::emu::regfile;
using pelmora::emu::encodeUtf16le;
using pelmora::testing::describe;
using pelmora::testing::TempHandheld;
using pelmora::emu::toUtf8;

namespace {

// PELMORA_TESTS_DIR has to come from the build as a string literal, so the fixtures are found
// whatever the working directory is.
const std::filesystem::path fixtures = std::filesystem::path(PELMORA_TESTS_DIR) / "emulator/regfile/fixtures";
// The top key of both fixtures. Exporting it must give back a whole fixture file, so a fixture may
// hold nothing outside this key.
constexpr std::u16string_view fixtureKey = u"HKEY_LOCAL_MACHINE\\Software\\Regfile Fixture";

// Binary mode keeps CR LF and UTF-16 bytes as they are. A file that cannot be opened gives an
// empty string and no error.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    // Opening replaces earlier content, so a test may reuse one path. The stream is a temporary
    // that closes at the end of the statement, so the bytes are written out before an import opens
    // the file.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string exportKey(std::u16string_view key, RegFormat format) {
    // Reads the key and everything below it, then writes the text. A RegExportError from either
    // step reaches the caller.
    return writeRegFile(readFromRegistry(parseKeyPath(key)), format);
}

// A snapshot as text. Tests take one before and one after an import and compare them to show that
// nothing changed.
std::string wholeRegistry() { return describe(readWholeRegistry()); }

std::vector<BYTE> sz(std::u16string_view text) {
    // Adds the terminator as a character before encoding, which gives the two zero bytes that a
    // stored string ends in.
    const std::string bytes = encodeUtf16le(std::u16string(text) + u'\0');
    return {bytes.begin(), bytes.end()};
}

struct StoredValue {
    // The code of the last registry call made. The type and data mean something only when this is
    // ERROR_SUCCESS.
    LONG result;
    DWORD type;
    std::vector<BYTE> data;
};

// Reads one value through the public functions and not through the export code, so a mistake
// shared by import and export cannot hide here. The subkey is relative to HKEY_LOCAL_MACHINE.
StoredValue query(std::u16string_view subKey, const char16_t* name) {
    HKEY key = nullptr;
    StoredValue stored{RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::u16string(subKey).c_str(), 0,
                                     KEY_READ, &key),
                       0, {}};
    // No key was opened, so there is nothing to close.
    if (stored.result != ERROR_SUCCESS) return stored;
    DWORD bytes = 0;
    // With no buffer given, the call reports the type and the size needed.
    stored.result = RegQueryValueExW(key, name, nullptr, &stored.type, nullptr, &bytes);
    if (stored.result == ERROR_SUCCESS) {
        // A canary past the size given shows any overrun.
        stored.data.assign(bytes + 4, 0xCC);
        // bytes still holds the size from the first call, so the function is told about a buffer
        // four bytes smaller than the real one. Those four bytes also keep the pointer valid for a
        // value without data.
        stored.result = RegQueryValueExW(key, name, nullptr, &stored.type, stored.data.data(), &bytes);
        EXPECT_EQ(std::vector<BYTE>(stored.data.end() - 4, stored.data.end()),
                  std::vector<BYTE>(4, 0xCC));
        // Cuts off the canary and keeps the number of bytes that the second call reported.
        stored.data.resize(bytes);
    }
    RegCloseKey(key);
    return stored;
}

struct Fixture {
    const char* file;
    // The format the fixture is written in, which the export must use to be able to match it byte
    // for byte.
    RegFormat format;
};
constexpr Fixture bothFixtures[] = {{"every_type.reg", RegFormat::unicode5},
                                    {"every_type_regedit4.reg", RegFormat::regedit4}};

}  // namespace

TEST(RegistryRoundTrip, EachFixtureComesBackOutByteForByte) {
    for (const auto& fixture : bothFixtures) {
        SCOPED_TRACE(fixture.file);
        // Made anew for each fixture. Both import into the same key, so values of the first could
        // otherwise turn up in the export of the second.
        TempHandheld handheld(TempHandheld::Power::off);
        importRegFile(fixtures / fixture.file);
        const std::string original = readBytes(fixtures / fixture.file);
        const std::string exported = exportKey(fixtureKey, fixture.format);
        // Compares the meaning first, because a difference here prints readable keys and values.
        // The next check compares the bytes, and as a plain true or false it does not print two
        // whole files on failure.
        EXPECT_EQ(describe(parseRegFile(exported).document), describe(parseRegFile(original).document));
        EXPECT_TRUE(exported == original) << "the exported file differs from the fixture in its form";
    }
}

TEST(RegistryRoundTrip, ImportStoresTheBytesTheFileMeans) {
    // Has no hive name, since query opens its key below HKEY_LOCAL_MACHINE.
    const std::u16string top = u"Software\\Regfile Fixture";
    // The Multi text is given with a length of 11 because it holds NULs: COM0 and its NUL make
    // five units, the second string and its NUL six. sz then adds the NUL that ends the list. The
    // three bytes of the odd-length string must be stored as they are, neither padded nor cut.
    const struct {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> unicode;  // from the UTF-16 fixture
        std::vector<BYTE> narrow;   // from the REGEDIT4 fixture
    } cases[] = {
        {u"", REG_SZ, sz(u"default value"), sz(u"default value")},
        {u"Quotes \"and\" \\backslashes\\", REG_SZ, sz(u"C:\\Program Files\\\"Pelmora\"\\"),
         sz(u"C:\\Program Files\\\"Pelmora\"\\")},
        {u"Non-ASCII", REG_SZ, sz(u"Gr\u00fc\u00dfe, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac, \u2603, \U0001D11E"),
         sz(u"Gr\u00fc\u00dfe, \u20ac \u0153")},
        {u"Expand", REG_EXPAND_SZ, sz(u"%SystemRoot%\\Gr\u00fc\u00dfe"), sz(u"%SystemRoot%\\Gr\u00fc\u00dfe")},
        {u"Multi", REG_MULTI_SZ, sz(std::u16string(u"COM0\0Gr\u00fc\u00dfe\0", 11)),
         sz(std::u16string(u"COM0\0Gr\u00fc\u00dfe\0", 11))},
        {u"Empty multi", REG_MULTI_SZ, {}, {}},
        {u"Dword", REG_DWORD, {0xef, 0xbe, 0xad, 0xde}, {0xef, 0xbe, 0xad, 0xde}},
        {u"Empty binary", REG_BINARY, {}, {}},
        {u"Odd length", REG_SZ, {0x41, 0x00, 0x42}, {0x41, 0x00, 0x42}},
        {u"Type 12345", 0x12345, {0x2a}, {0x2a}},
    };
    for (const auto& fixture : bothFixtures) {
        SCOPED_TRACE(fixture.file);
        TempHandheld handheld(TempHandheld::Power::off);
        importRegFile(fixtures / fixture.file);
        for (const auto& c : cases) {
            SCOPED_TRACE(pelmora::testing::utf8(c.name));
            const auto stored = query(top, c.name);
            // Fatal, because the type and data are not filled in when the query fails.
            ASSERT_EQ(stored.result, ERROR_SUCCESS);
            EXPECT_EQ(stored.type, c.type);
            // The two columns differ only in the Non-ASCII row, as Windows-1252 has no Greek
            // letters and no snowman. That fixture uses the euro sign and another character that
            // the code page does have.
            EXPECT_EQ(stored.data, fixture.format == RegFormat::unicode5 ? c.unicode : c.narrow);
        }
    }
}

TEST(RegistryRoundTrip, ExportTakesTheStoredCaseOfTheKeyAsked) {
    TempHandheld handheld(TempHandheld::Power::off);
    importRegFile(fixtures / "every_type.reg");
    // The key is asked for in a different case, yet the output must equal the fixture. So the
    // names written come from the registry and not from the request.
    EXPECT_TRUE(exportKey(u"hkey_local_machine\\SOFTWARE\\regfile FIXTURE", RegFormat::unicode5) ==
                readBytes(fixtures / "every_type.reg"));
    try {
        exportKey(u"HKEY_LOCAL_MACHINE\\Software\\Regfile Fixture\\Missing", RegFormat::unicode5);
        ADD_FAILURE() << "a missing key was exported";
    } catch (const RegExportError& error) {
        // There is no stored name for a missing key, so the message shows the path that was asked
        // for.
        EXPECT_STREQ(error.what(), "no key [HKEY_LOCAL_MACHINE\\Software\\Regfile Fixture\\Missing]");
    }
}

TEST(RegistryRoundTrip, TheWholeRegistryGoesIntoAnotherHandheldUnchanged) {
    // Declared outside the block, because the text has to outlive the first handheld, which is
    // gone before the second one is made.
    std::string whole;
    {
        TempHandheld first(TempHandheld::Power::off);
        importRegFile(fixtures / "every_type.reg");
        whole = writeRegFile(readWholeRegistry(), RegFormat::unicode5);
    }
    // Both hives, and the fixture's keys within them as one run.
    const std::string body = readBytes(fixtures / "every_type.reg").substr(2 + 2 * 38);
    // The file is UTF-16LE, so the text searched for is encoded the same way. The leading CR LF
    // ties the match to the start of a line.
    EXPECT_NE(whole.find(encodeUtf16le(u"\r\n[HKEY_LOCAL_MACHINE]\r\n")), std::string::npos);
    // This value cannot come from the fixture, which holds nothing outside its own key. It belongs
    // to what a new handheld starts with, and shows that the export covers more than the import.
    EXPECT_NE(whole.find(encodeUtf16le(u"\r\n[HKEY_CURRENT_USER\\MUI]\r\n\"CurLang\"=dword:00000409\r\n")),
              std::string::npos);
    // body skips the byte order mark and the header line: 2 bytes, then 36 characters and CR LF at
    // two bytes each. It thus starts at the blank line, and finding it whole proves that no other
    // key was written in between.
    EXPECT_NE(whole.find(body), std::string::npos);

    TempHandheld second(TempHandheld::Power::off);
    // Placed beside the handheld's folder and not inside it.
    const auto file = second.folder().parent_path() / "whole.reg";
    writeBytes(file, whole);
    importRegFile(file);
    // The second handheld starts with values of its own, and importing the same ones must neither
    // duplicate nor reorder them. Equal bytes therefore prove the order as well as the content.
    EXPECT_TRUE(writeRegFile(readWholeRegistry(), RegFormat::unicode5) == whole);
}

TEST(RegistryRoundTrip, TheOtherHivesAreExportedWholeOnlyWhenTheyHoldSomething) {
    TempHandheld handheld(TempHandheld::Power::off);
    // A lambda, so each call reads the registry again and sees the state after the import.
    const auto whole = [] { return writeRegFile(readWholeRegistry(), RegFormat::regedit4); };
    // The closing bracket is left out of the search so that it would find subkeys of the hive too.
    EXPECT_EQ(whole().find("[HKEY_CLASSES_ROOT"), std::string::npos);
    EXPECT_EQ(whole().find("[HKEY_USERS"), std::string::npos);
    const auto file = handheld.folder().parent_path() / "classes.reg";
    writeBytes(file, "REGEDIT4\r\n[HKEY_CLASSES_ROOT\\.reg]\r\n@=\"regfile\"\r\n");
    importRegFile(file);
    // The file names only the .reg key, but the export also writes a line for the hive above it.
    // EndsWith shows that this hive comes after the others.
    EXPECT_THAT(whole(), ::testing::EndsWith("\r\n[HKEY_CLASSES_ROOT]\r\n\r\n"
                                             "[HKEY_CLASSES_ROOT\\.reg]\r\n@=\"regfile\"\r\n\r\n"));
    // Each hive is judged by itself: filling one must not bring in the other, which is still
    // empty.
    EXPECT_EQ(whole().find("[HKEY_USERS"), std::string::npos);
}

TEST(RegistryRoundTrip, DeletionLinesRemoveKeysAndValues) {
    TempHandheld handheld(TempHandheld::Power::off);
    const auto file = handheld.folder().parent_path() / "changes.reg";
    // Sets up the state that the second file changes: a key with a child and a grandchild, a key
    // with three values, and a key that will be deleted and made again.
    writeBytes(file,
               "REGEDIT4\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\T\\Doomed\\Child\\Grandchild]\r\n\"v\"=\"x\"\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\T\\Kept]\r\n@=\"d\"\r\n\"gone\"=dword:1\r\n\"stays\"=\"s\"\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\T\\Recreated]\r\n\"old\"=\"o\"\r\n");
    importRegFile(file);
    // Replaces the first file. Deleting a key or a value that does not exist must pass without an
    // error. Recreated is deleted and then named again, so the lines must act in file order: the
    // other way round, the new value would be lost.
    writeBytes(file,
               "REGEDIT4\r\n"
               "[-HKEY_LOCAL_MACHINE\\Software\\T\\Doomed]\r\n"
               "[-HKEY_LOCAL_MACHINE\\Software\\T\\Never There]\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\T\\Kept]\r\n@=-\r\n\"gone\"=-\r\n\"never there\"=-\r\n"
               "[-HKEY_LOCAL_MACHINE\\Software\\T\\Recreated]\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\T\\Recreated]\r\n\"new\"=\"n\"\r\n");
    importRegFile(file);
    // Doomed is gone along with everything below it, and Recreated holds the new value without the
    // old one. T appears although no line named it, because it was made as the parent of the
    // others.
    EXPECT_EQ(describe(readFromRegistry(parseKeyPath(u"HKEY_LOCAL_MACHINE\\Software\\T"))),
              "[HKEY_LOCAL_MACHINE\\Software\\T]\n"
              "[HKEY_LOCAL_MACHINE\\Software\\T\\Kept]\n"
              "  \"stays\" type 1: 73 00 00 00\n"
              "[HKEY_LOCAL_MACHINE\\Software\\T\\Recreated]\n"
              "  \"new\" type 1: 6e 00 00 00\n");
}

TEST(RegistryRoundTrip, MalformedFileIsRefusedNamingItsLineAndChangesNothing) {
    const std::string goodStart =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[-HKEY_LOCAL_MACHINE\\Ident]\r\n"
        "[HKEY_CURRENT_USER\\MUI]\r\n\"CurLang\"=dword:00000407\r\n\"Added\"=\"x\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\New Key]\r\n\"Blob\"=hex:01,02,\\\r\n  03\r\n";
    const struct {
        const char* fault;
        std::string tail;
        int line;
        const char* message;
    } cases[] = {
        {"bad hex byte", "\"b\"=hex:01,xy\r\n", 10, "not a hex byte"},
        {"unterminated string", "\r\n; comment\r\n\"s\"=\"open\r\n", 12, "no closing quote"},
        {"unknown hive", "[HKEY_NOWHERE\\K]\r\n", 10, "unknown hive"},
        {"dangling continuation", "\"b\"=hex:01,\\\r\n", 10, "last line"},
        {"value under a deleted key", "[-HKEY_CURRENT_USER\\MUI]\r\n\"v\"=-\r\n", 11, "being deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TempHandheld handheld(TempHandheld::Power::off);
        // Taken before the import, since a handheld does not start with an empty registry.
        const std::string before = wholeRegistry();
        const auto file = handheld.folder().parent_path() / "broken.reg";
        writeBytes(file, goodStart + c.tail);
        try {
            importRegFile(file);
            ADD_FAILURE() << "imported";
        } catch (const RegImportError& error) {
            // An import error puts the file and the line in front of the parser's message, so both
            // can be found from the text alone.
            const std::string expectedStart = file.string() + ": line " + std::to_string(c.line) + ": ";
            EXPECT_EQ(std::string(error.what()).substr(0, expectedStart.size()), expectedStart);
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
            // The message must fit on one line.
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
        // Stands after the try block, so the registry is compared even if the import was wrongly
        // accepted.
        EXPECT_EQ(wholeRegistry(), before);
    }
}

TEST(RegistryRoundTrip, UnreadableFileIsRefusedNamingIt) {
    TempHandheld handheld(TempHandheld::Power::off);
    // The path is made up but no file is written there.
    const auto missing = handheld.folder().parent_path() / "missing.reg";
    try {
        importRegFile(missing);
        ADD_FAILURE() << "imported";
    } catch (const RegImportError& error) {
        // The whole message is compared. It gives no line number, because no text was read.
        EXPECT_EQ(std::string(error.what()), missing.string() + ": cannot be read");
    }
}

// A change the registry refuses part-way through a file undoes every change before it: the
// deletion, the keys made and the values set.
TEST(RegistryRoundTrip, RefusalPartWayThroughAFileLeavesTheRegistryAsItWas) {
    TempHandheld handheld(TempHandheld::Power::off);
    const std::string before = wholeRegistry();
    const auto file = handheld.folder().parent_path() / "refused.reg";
    writeBytes(file,
               "REGEDIT4\r\n\r\n"
               "[-HKEY_LOCAL_MACHINE\\Ident]\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Early]\r\n\"first\"=\"x\"\r\n\"second\"=dword:1\r\n"
               "[HKEY_CURRENT_USER\\MUI]\r\n\"CurLang\"=dword:00000407\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Late]\r\n\"refused\"=\"y\"\r\n");
    // Makes writes to a value of this name fail with the given code. ERROR_OUTOFMEMORY is 14, the
    // number that the message below must show.
    pelmora::emu::registry::Registry::current().failValueWrites(u"refused", ERROR_OUTOFMEMORY);
    try {
        importRegFile(file);
        ADD_FAILURE() << "imported";
    } catch (const RegImportError& error) {
        EXPECT_EQ(std::string(error.what()),
                  file.string() + ": line 10: the registry refused to set a value of "
                                  "[HKEY_LOCAL_MACHINE\\Software\\Late] (error 14); nothing was "
                                  "imported");
    }
    EXPECT_EQ(wholeRegistry(), before);

    // Without the refusal the same file goes in whole.
    pelmora::emu::registry::Registry::current().failValueWrites(u"refused", ERROR_SUCCESS);
    // Shows that the refusal and the undoing left nothing behind that would block a second try.
    importRegFile(file);
    // The last and the first value of the file, to show that it went in from end to end.
    EXPECT_EQ(query(u"Software\\Late", u"refused").result, ERROR_SUCCESS);
    EXPECT_EQ(query(u"Software\\Early", u"first").result, ERROR_SUCCESS);
}

TEST(RegistryRoundTrip, KeysAsDeepAsTheRegistryAllowsGoInAndComeBackOut) {
    TempHandheld handheld(TempHandheld::Power::off);
    std::u16string path = u"HKEY_LOCAL_MACHINE\\Software\\Deep";
    // The path already has two names below the hive, Software and Deep. Starting at 2 adds
    // maxKeyDepth - 2 more, which reaches the limit exactly.
    for (std::size_t level = 2; level < maxKeyDepth; ++level) path += u"\\k";
    // Guards the counting above: a shorter path would still pass the rest of the test without
    // touching the limit.
    ASSERT_EQ(parseKeyPath(path).names.size(), maxKeyDepth);
    // Copying the characters one by one into a narrow string works because the path is plain
    // ASCII.
    const std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[" +
                             std::string(path.begin(), path.end()) + "]\r\n\"v\"=\"deepest\"\r\n";
    const auto source = handheld.folder().parent_path() / "deep.reg";
    writeBytes(source, file);
    importRegFile(source);
    // Written as REGEDIT4, whose output is narrow, so the path can be searched for without
    // encoding it first.
    const std::string exported =
        writeRegFile(readFromRegistry(parseKeyPath(u"HKEY_LOCAL_MACHINE\\Software\\Deep")),
                     RegFormat::regedit4);
    EXPECT_THAT(exported, ::testing::HasSubstr("[" + std::string(path.begin(), path.end()) +
                                               "]\r\n\"v\"=\"deepest\"\r\n"));
}

// A registry may hold a tree deeper than import lets in (made by the platform's own calls, or by
// an older import): export refuses it on one line instead of walking it down.
TEST(RegistryRoundTrip, ExportRefusesATreeDeeperThanTheRegistryAllows) {
    TempHandheld handheld(TempHandheld::Power::off);
    // Makes the tree with registry calls, because an import would refuse a file with keys this
    // deep.
    auto& store = pelmora::emu::registry::Registry::current().store();
    store.write([] {
        HKEY key = nullptr;
        // An ASSERT inside the lambda returns from the lambda only, and the test goes on after it.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Deep", 0, nullptr, 0, 0, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // Each key is made relative to the handle of its parent, one level at a time, so no call
        // has to carry the long path. 2000 levels are well beyond the 512 allowed.
        for (int level = 0; level < 2000; ++level) {
            HKEY child = nullptr;
            ASSERT_EQ(RegCreateKeyExW(key, u"k", 0, nullptr, 0, 0, nullptr, &child, nullptr), ERROR_SUCCESS);
            // The child is opened first, since it needs the parent's handle. Closing the parent
            // here keeps the number of open handles at one or two instead of 2000.
            RegCloseKey(key);
            key = child;
        }
        RegCloseKey(key);
    });
    // Asked once for the tree itself and once for the hive above it. The message must name the key
    // that was asked for, and not the place where the limit was passed, whose path would be very
    // long.
    for (const std::u16string_view top : {u"HKEY_LOCAL_MACHINE\\Software\\Deep", u"HKEY_LOCAL_MACHINE"}) {
        try {
            exportKey(top, RegFormat::regedit4);
            ADD_FAILURE() << "exported";
        } catch (const RegExportError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "cannot export [" + toUtf8(std::u16string(top)) +
                          "]: it holds keys deeper than 512 levels, more than the registry allows");
        }
    }
    // The rest of the registry still comes out.
    EXPECT_THAT(exportKey(u"HKEY_LOCAL_MACHINE\\Ident", RegFormat::regedit4),
                ::testing::HasSubstr("[HKEY_LOCAL_MACHINE\\Ident]"));
}
