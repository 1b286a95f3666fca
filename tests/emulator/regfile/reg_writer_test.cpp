// Writing .reg text: the exact form of each type in both formats, the wrapping of long hex
// data, what REGEDIT4 refuses, and that what is written reads back to the same bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "document_text.h"
#include "emulator/regfile/reg_parser.h"
#include "emulator/regfile/reg_writer.h"
#include "emulator/text/text_encoding.h"

using namespace pelmora::emu::regfile;
using pelmora::emu::encodeUtf16le;
using pelmora::testing::describe;
using pelmora::testing::unicodeFile;

namespace {

// The UTF-16LE bytes without a terminator, for data that must lack one or brings its own. The
// braces pick the range constructor, because string iterators cannot become BYTE elements.
std::vector<BYTE> utf16Bytes(std::u16string_view text) {
    const std::string bytes = encodeUtf16le(text);
    return {bytes.begin(), bytes.end()};
}

// Text with its terminator, as the registry stores REG_SZ.
std::vector<BYTE> sz(std::u16string_view text) {
    // The terminator is one UTF-16 unit, hence two zero bytes. Empty text therefore gives two
    // bytes, which is different from a value without data.
    auto bytes = utf16Bytes(text);
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Leaves the remove flag at its default, so the entry sets a value. Tests that need a deletion set
// the flag themselves.
ValueEntry value(std::u16string name, DWORD type, std::vector<BYTE> data) {
    ValueEntry entry;
    entry.name = std::move(name);
    entry.type = type;
    entry.data = std::move(data);
    return entry;
}

// The path goes through parseKeyPath, so it must be a full path that starts with a hive name. With
// no values given, the block is a bare key line.
KeyBlock key(std::u16string_view path, std::vector<ValueEntry> values = {}) {
    KeyBlock block;
    block.path = parseKeyPath(path);
    block.values = std::move(values);
    return block;
}

std::vector<std::string> linesOf(const std::string& narrow) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Counts a line only when CR LF ends it, so text after the last CR LF would be left out. Two
    // CR LF in a row give an empty line, and the line counts in the tests include those.
    for (size_t end; (end = narrow.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(narrow.substr(start, end - start));
    return lines;
}

}  // namespace

TEST(RegWriter, WritesEachTypeInItsUnicodeForm) {
    RegDocument document;
    // Only REG_SZ data that ends in its one terminator, has whole units and holds no inner NUL or
    // line break can be written in quotes. The rows that break one of these conditions must fall
    // back to hex(1), which keeps the exact bytes. In the same way a REG_DWORD needs exactly four
    // bytes for the dword form: 0a 00 00 80 becomes dword:8000000a, while three bytes become
    // hex(4).
    document.keys.push_back(key(u"HKEY_LOCAL_MACHINE\\Software\\Test",
                                {
                                    value(u"", REG_SZ, sz(u"default")),
                                    value(u"Quote\"And\\Slash", REG_SZ, sz(u"C:\\\"x\"\\")),
                                    value(u"Snow", REG_SZ, sz(u"\u2603 \U0001D11E")),
                                    value(u"Empty", REG_SZ, sz(u"")),
                                    value(u"NoTerminator", REG_SZ, utf16Bytes(u"ab")),
                                    value(u"OddLength", REG_SZ, {0x61, 0x00, 0x00}),
                                    value(u"InnerNul", REG_SZ, sz(std::u16string(u"a\0b", 3))),
                                    value(u"LineBreak", REG_SZ, sz(u"a\r\nb")),
                                    value(u"NoBytes", REG_SZ, {}),
                                    value(u"Count", REG_DWORD, {0x0a, 0x00, 0x00, 0x80}),
                                    value(u"ShortDword", REG_DWORD, {0x01, 0x02, 0x03}),
                                    value(u"Blob", REG_BINARY, {0x00, 0xff}),
                                    value(u"EmptyBlob", REG_BINARY, {}),
                                    value(u"Expand", REG_EXPAND_SZ, sz(u"%T%")),
                                    value(u"Multi", REG_MULTI_SZ, {}),
                                    value(u"None", REG_NONE, {0x01}),
                                    value(u"Quad", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}),
                                    value(u"BigEndian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}),
                                }));
    // A key without values must still get its line, or it would be lost when the file is read
    // back.
    document.keys.push_back(key(u"HKEY_LOCAL_MACHINE\\Software\\Test\\No Values"));
    KeyBlock deleted = key(u"HKEY_CURRENT_USER\\Gone");
    // Turns the whole block into a [-key] line, which carries no values.
    deleted.remove = true;
    document.keys.push_back(deleted);
    KeyBlock removals = key(u"HKEY_CURRENT_USER\\Kept");
    // One entry serves for both removals. push_back copies it, so changing the name afterwards
    // leaves the first copy as it was.
    ValueEntry removal;
    removal.name = u"Old";
    removal.remove = true;
    removals.values.push_back(removal);
    // An empty name stands for the default value, which is written as @ and not as a pair of
    // quotes.
    removal.name = u"";
    removals.values.push_back(removal);
    document.keys.push_back(removals);

    // The whole file is compared, so the blank line after each block, the last one included, is
    // part of the expected form. Types without a form of their own appear with their number in
    // hex: REG_QWORD is 11 and becomes hex(b).
    EXPECT_EQ(writeRegFile(document, RegFormat::unicode5),
              unicodeFile(u"Windows Registry Editor Version 5.00\r\n"
                          u"\r\n"
                          u"[HKEY_LOCAL_MACHINE\\Software\\Test]\r\n"
                          u"@=\"default\"\r\n"
                          u"\"Quote\\\"And\\\\Slash\"=\"C:\\\\\\\"x\\\"\\\\\"\r\n"
                          u"\"Snow\"=\"\u2603 \U0001D11E\"\r\n"
                          u"\"Empty\"=\"\"\r\n"
                          u"\"NoTerminator\"=hex(1):61,00,62,00\r\n"
                          u"\"OddLength\"=hex(1):61,00,00\r\n"
                          u"\"InnerNul\"=hex(1):61,00,00,00,62,00,00,00\r\n"
                          u"\"LineBreak\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
                          u"\"NoBytes\"=hex(1):\r\n"
                          u"\"Count\"=dword:8000000a\r\n"
                          u"\"ShortDword\"=hex(4):01,02,03\r\n"
                          u"\"Blob\"=hex:00,ff\r\n"
                          u"\"EmptyBlob\"=hex:\r\n"
                          u"\"Expand\"=hex(2):25,00,54,00,25,00,00,00\r\n"
                          u"\"Multi\"=hex(7):\r\n"
                          u"\"None\"=hex(0):01\r\n"
                          u"\"Quad\"=hex(b):01,02,03,04,05,06,07,08\r\n"
                          u"\"BigEndian\"=hex(5):00,00,00,01\r\n"
                          u"\r\n"
                          u"[HKEY_LOCAL_MACHINE\\Software\\Test\\No Values]\r\n"
                          u"\r\n"
                          u"[-HKEY_CURRENT_USER\\Gone]\r\n"
                          u"\r\n"
                          u"[HKEY_CURRENT_USER\\Kept]\r\n"
                          u"\"Old\"=-\r\n"
                          u"@=-\r\n"
                          u"\r\n"));
}

TEST(RegWriter, WrapsLongHexDataAtEightyCharacters) {
    std::vector<BYTE> bytes;
    // Each byte equals its index, so the break positions can be read off the expected lines: 00 to
    // 31 in hex.
    for (int i = 0; i < 50; ++i) bytes.push_back(BYTE(i));
    RegDocument document;
    document.keys.push_back(key(u"HKEY_LOCAL_MACHINE\\K", {value(u"Data", REG_BINARY, bytes)}));
    const auto lines = linesOf(writeRegFile(document, RegFormat::regedit4));
    // The header, a blank line, the key, three lines of data and the closing blank line.
    ASSERT_EQ(lines.size(), 7u);
    // The name part takes 11 characters and 22 bytes with their commas take 66. With the backslash
    // that makes 78. A 23rd byte would need three more and reach 81.
    EXPECT_EQ(lines[3],
              "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\");
    // Two spaces of indent, 25 bytes at three characters each and the backslash make 78 again.
    EXPECT_EQ(lines[4],
              "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\");
    // The last 3 of the 50 bytes, after 22 and 25, with neither a comma nor a backslash at the
    // end.
    EXPECT_EQ(lines[5], "  2f,30,31");
}

TEST(RegWriter, EveryLengthAndNameLengthWrapsWithinTheLimitAndReadsBack) {
    // The lengths lie on both sides of the point where the name part alone fills the line. At 60
    // the name, its quotes, the type and a backslash take 74 characters, at 75 they take 89.
    for (size_t nameLength : {1u, 60u, 75u, 79u, 120u}) {
        for (size_t length = 0; length <= 120; ++length) {
            SCOPED_TRACE(testing::Message() << "name " << nameLength << ", bytes " << length);
            std::vector<BYTE> bytes;
            // The product is cut to its low byte, so 7 * 37 = 259 gives 3. Since 37 is odd, the
            // 120 values all differ, and a lost or swapped byte at a line break shows up.
            for (size_t i = 0; i < length; ++i) bytes.push_back(BYTE(i * 37));
            RegDocument document;
            document.keys.push_back(key(u"HKEY_LOCAL_MACHINE\\K",
                                        {value(std::u16string(nameLength, u'n'), 0x1234, bytes)}));
            const std::string file = writeRegFile(document, RegFormat::regedit4);
            // Only a name too long for any byte to follow it on the first line makes it longer.
            const size_t limit = std::max<size_t>(80, nameLength + std::string("\"\"=hex(1234):\\").size());
            for (const auto& line : linesOf(file)) EXPECT_LE(line.size(), limit) << line;
            // Both sides go through describe, which compares path, name, type and bytes, and
            // ignores where the lines were broken.
            EXPECT_EQ(describe(parseRegFile(file).document), describe(document));
        }
    }
}

TEST(RegWriter, Regedit4WritesWindows1252AndEscapesWhatDoesNotFit) {
    RegDocument document;
    // Multi uses utf16Bytes because its five units already hold both closing NULs. sz would add a
    // third.
    document.keys.push_back(
        key(u"HKEY_CURRENT_USER\\Caf\u00e9",
            {
                value(u"Price \u20ac", REG_SZ, sz(u"5\u20ac")),
                value(u"Greek", REG_SZ, sz(u"\u03a9")),
                value(u"Expand", REG_EXPAND_SZ, sz(u"%\u00e9%")),
                value(u"Multi", REG_MULTI_SZ, utf16Bytes(std::u16string(u"a\0b\0\0", 5))),
                value(u"Count", REG_DWORD, {1, 0, 0, 0}),
            }));
    const std::string file = writeRegFile(document, RegFormat::regedit4);
    // Text that fits is written with one byte per character, so the euro sign becomes 0x80. The
    // omega has no such byte, and its string falls back to hex(1) with the stored UTF-16 bytes
    // a9,03,00,00. Expand and Multi are narrowed inside their hex form, where the five units of
    // Multi become five bytes.
    EXPECT_EQ(file,
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Caf\xE9]\r\n"
              "\"Price \x80\"=\"5\x80\"\r\n"
              "\"Greek\"=hex(1):a9,03,00,00\r\n"
              "\"Expand\"=hex(2):25,e9,25,00\r\n"
              "\"Multi\"=hex(7):61,00,62,00,00\r\n"
              "\"Count\"=dword:00000001\r\n"
              "\r\n");
    // The narrowing must be undone on reading, so the document comes back with the UTF-16 data it
    // started with.
    EXPECT_EQ(describe(parseRegFile(file).document), describe(document));
}

// A plain string with an omega can fall back to hex(1), but expandable and multi-strings have no
// such way out in REGEDIT4, because their hex form is itself narrow. Three bytes are one and a
// half UTF-16 units and cannot be narrowed either. A line break in a name is refused even in the
// Unicode format, whereas one in the data only leads to the hex form.
TEST(RegWriter, RefusesWhatTheFormatCannotCarryExactly) {
    const struct {
        const char* fault;
        RegFormat format;
        KeyBlock block;
        const char* message;
    } cases[] = {
        {"key name outside Windows-1252", RegFormat::regedit4, key(u"HKEY_LOCAL_MACHINE\\\u03a9"),
         "path holds a character"},
        {"value name outside Windows-1252", RegFormat::regedit4,
         key(u"HKEY_LOCAL_MACHINE\\K", {value(u"\u03a9", REG_SZ, sz(u"x"))}),
         "value \"\u03a9\" has a name"},
        {"expandable text outside Windows-1252", RegFormat::regedit4,
         key(u"HKEY_LOCAL_MACHINE\\K", {value(u"e", REG_EXPAND_SZ, sz(u"\u03a9"))}),
         "outside Windows-1252"},
        {"multi-string of odd length", RegFormat::regedit4,
         key(u"HKEY_LOCAL_MACHINE\\K", {value(u"m", REG_MULTI_SZ, {0x61, 0x00, 0x00})}),
         "odd length"},
        {"value name with a line break", RegFormat::unicode5,
         key(u"HKEY_LOCAL_MACHINE\\K", {value(u"a\nb", REG_SZ, sz(u"x"))}), "has a name"},
        {"key name with a line break", RegFormat::unicode5, key(u"HKEY_LOCAL_MACHINE\\a\rb"),
         "path holds a character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        RegDocument document;
        // The rows are const, so the block is copied into a new document for each one.
        document.keys.push_back(c.block);
        try {
            writeRegFile(document, c.format);
            ADD_FAILURE() << "written";
        } catch (const RegExportError& error) {
            // Checks the reason for the refusal. The next check makes sure that the message also
            // names the key it concerns.
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
            EXPECT_THAT(error.what(), ::testing::HasSubstr("cannot export [HKEY_LOCAL_MACHINE\\"));
        }
    }
}
