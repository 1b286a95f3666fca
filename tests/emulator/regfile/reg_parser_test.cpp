// Reading .reg text: the encodings and forms people's files come in, and the refusal of
// malformed files with the line that is wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "document_text.h"
#include "emulator/regfile/reg_parser.h"

using namespace pelmora::emu::regfile;
using pelmora::testing::describe;
using pelmora::testing::unicodeFile;
using pelmora::testing::utf8;

namespace {

// Backslashes are escaped twice here, once for C++ and once for the .reg format. The Path line
// reads "C:\\Program Files\\\"quoted\"" in the file and means C:\Program Files\"quoted". Blob runs
// over two lines, so the reader has to join the continuation before it can see all three bytes.
constexpr std::u16string_view sample =
    u"Windows Registry Editor Version 5.00\r\n"
    u"\r\n"
    u"; a comment, then a key with every form of value\r\n"
    u"[HKEY_LOCAL_MACHINE\\Software\\Gr\u00fc\u00dfe]\r\n"
    u"@=\"default\"\r\n"
    u"\"Path\"=\"C:\\\\Program Files\\\\\\\"quoted\\\"\"\r\n"
    u"\"Count\"=dword:0000002a\r\n"
    u"\"Blob\"=hex:01,ff,\\\r\n"
    u"  10\r\n"
    u"\"Expand\"=hex(2):25,00,00,00\r\n"
    u"\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    u"\"Old\"=-\r\n"
    u"[-HKEY_CURRENT_USER\\Gone]\r\n";

// The text that describe gives for the sample. String data appears as stored: UTF-16LE with a
// two-byte terminator that the file does not spell out, so "default" takes 16 bytes. Numbers are
// little-endian, so dword:0000002a becomes 2a 00 00 00, and the @ value has an empty name. A
// change to the sample needs the matching change here.
constexpr const char* sampleDescription =
    "[HKEY_LOCAL_MACHINE\\Software\\Gr\u00fc\u00dfe]\n"
    "  \"\" type 1: 64 00 65 00 66 00 61 00 75 00 6c 00 74 00 00 00\n"
    "  \"Path\" type 1: 43 00 3a 00 5c 00 50 00 72 00 6f 00 67 00 72 00 61 00 6d 00 20 00 46 00"
    " 69 00 6c 00 65 00 73 00 5c 00 22 00 71 00 75 00 6f 00 74 00 65 00 64 00 22 00 00 00\n"
    "  \"Count\" type 4: 2a 00 00 00\n"
    "  \"Blob\" type 3: 01 ff 10\n"
    "  \"Expand\" type 2: 25 00 00 00\n"
    "  \"Quad\" type 11: 01 00 00 00 00 00 00 00\n"
    "  \"Old\" deleted\n"
    "[-HKEY_CURRENT_USER\\Gone]\n";

std::string withoutCarriageReturns(std::u16string_view text) {
    std::u16string lf;
    // Drops each CR wherever it stands. That turns CR LF into LF because the sample has no CR
    // outside its line ends.
    for (char16_t c : text)
        if (c != u'\r') lf += c;
    return utf8(lf);
}

}  // namespace

TEST(RegParser, ReadsEveryEncodingOfTheUnicodeFormatAlike) {
    // unicodeFile puts a two-byte byte order mark in front, so cutting two bytes below leaves the
    // same text without its mark.
    const std::string utf16 = unicodeFile(sample);
    const struct {
        const char* encoding;
        std::string bytes;
    } files[] = {
        {"UTF-16LE with byte order mark", utf16},
        {"UTF-16LE without byte order mark", utf16.substr(2)},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBF" + utf8(sample)},
        {"UTF-8 without byte order mark", utf8(sample)},
        {"UTF-8 with LF line ends", withoutCarriageReturns(sample)},
    };
    // The five inputs share one expected description, so a reader that let the encoding show in a
    // name or a value would fail on that row.
    for (const auto& file : files) {
        SCOPED_TRACE(file.encoding);
        const auto parsed = parseRegFile(file.bytes);
        // The UTF-8 rows must report unicode5 as well: the format follows from the header line,
        // not from how the bytes are encoded.
        EXPECT_EQ(parsed.format, RegFormat::unicode5);
        EXPECT_EQ(describe(parsed.document), sampleDescription);
    }
}

TEST(RegParser, ReadsRegedit4AsWindows1252WithNarrowExpandAndMultiStrings) {
    // 0xE9 is e-acute, 0x80 the euro sign; hex(2) and hex(7) are narrow text in this format,
    // hex(1) and the other hex(N) are the stored bytes.
    const std::string file =
        "REGEDIT4\r\n\r\n"
        "[HKEY_CURRENT_USER\\Caf\xE9]\r\n"
        "\"Price\"=\"5\x80\"\r\n"
        "\"Expand\"=hex(2):25,e9,00\r\n"
        "\"Multi\"=hex(7):61,00,80,00,00\r\n"
        "\"EmptyMulti\"=hex(7):\r\n"
        "\"Raw\"=hex(1):e9,00\r\n";
    const auto parsed = parseRegFile(file);
    EXPECT_EQ(parsed.format, RegFormat::regedit4);
    // Narrow text is widened on reading. The three bytes 25,e9,00 of Expand become six, and 0x80
    // becomes U+20AC, stored as ac 20. The five bytes of Multi become ten, both closing zeros
    // included. An empty hex(7) stays empty, with no terminator added. Raw keeps its two bytes,
    // because hex(1) is not widened.
    EXPECT_EQ(describe(parsed.document),
              "[HKEY_CURRENT_USER\\Caf\u00e9]\n"
              "  \"Price\" type 1: 35 00 ac 20 00 00\n"
              "  \"Expand\" type 2: 25 00 e9 00 00 00\n"
              "  \"Multi\" type 7: 61 00 00 00 ac 20 00 00 00 00\n"
              "  \"EmptyMulti\" type 7:\n"
              "  \"Raw\" type 1: e9 00\n");
}

// Keywords and hex digits may be in either case, leading zeros may be left out, and spaces may
// stand around the = and the commas. An empty quoted name means the default value, just as a bare
// @ does, while "@" in quotes is an ordinary value whose name is that character.
TEST(RegParser, AcceptsTheLooserFormsOfHandEditedFiles) {
    const struct {
        const char* line;
        // The description expected below the key line, or null when the line must be refused.
        const char* expected;
    } cases[] = {
        {"\"a\"=dword:A", "  \"a\" type 4: 0a 00 00 00\n"},
        {"\"a\"=DWORD:FFFFFFFF", "  \"a\" type 4: ff ff ff ff\n"},
        {"  \"a\" = \"x\"  ; trailing comment", "  \"a\" type 1: 78 00 00 00\n"},
        {"\"a\"=hex:", "  \"a\" type 3:\n"},
        {"\"a\"=HEX:A,0b , C", "  \"a\" type 3: 0a 0b 0c\n"},
        {"\"a\"=hex(0):", "  \"a\" type 0:\n"},
        {"\"a\"=hex(FFFFFFFF):00", "  \"a\" type 4294967295: 00\n"},
        {"\"a\"=hex:\\\r\n  01", "  \"a\" type 3: 01\n"},
        {"\"a\"=hex:01,\\\r\n\r\n", nullptr},  // continuation into a blank line: refused
        {"\"\"=\"default by empty name\"",
         "  \"\" type 1: 64 00 65 00 66 00 61 00 75 00 6c 00 74 00 20 00 62 00 79 00 20 00 65 00"
         " 6d 00 70 00 74 00 79 00 20 00 6e 00 61 00 6d 00 65 00 00 00\n"},
        {"@=-", "  \"\" deleted\n"},
        {"\"@\"=\"\"", "  \"@\" type 1: 00 00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string file = std::string("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n") + c.line + "\r\n";
        // Must come before the comparison, which would otherwise append a null pointer to a
        // string.
        if (!c.expected) {
            EXPECT_THROW(parseRegFile(file), RegFileError);
            continue;
        }
        EXPECT_EQ(describe(parseRegFile(file).document),
                  std::string("[HKEY_LOCAL_MACHINE\\K]\n") + c.expected);
    }
}

// Hive names come out in capitals however they were typed, while key names keep their case and
// even a trailing space. The last ] of the line closes the key, so the one inside "with]bracket"
// belongs to the name. The file also has bare LF line ends.
TEST(RegParser, KeyLinesKeepTheirNamesAndHiveNamesIgnoreCase) {
    const auto parsed = parseRegFile(
        "REGEDIT4\n[hkey_current_user\\Mixed Case\\ends in space \\with]bracket]\n"
        "[HKEY_LOCAL_MACHINE]\n[-HKEY_LOCAL_MACHINE\\A]\n[Hkey_Classes_Root\\.txt]\n[HKEY_USERS\\u]\n");
    EXPECT_EQ(describe(parsed.document),
              "[HKEY_CURRENT_USER\\Mixed Case\\ends in space \\with]bracket]\n"
              "[HKEY_LOCAL_MACHINE]\n"
              "[-HKEY_LOCAL_MACHINE\\A]\n"
              "[HKEY_CLASSES_ROOT\\.txt]\n"
              "[HKEY_USERS\\u]\n");
    // The hive is not counted among the names: "Mixed Case", "ends in space " and "with]bracket"
    // make three.
    EXPECT_EQ(parsed.document.keys[0].path.names.size(), 3u);
    // A hive on its own is a valid key line and gives an empty list of names.
    EXPECT_TRUE(parsed.document.keys[1].path.names.empty());
}

TEST(RegParser, RefusesMalformedFilesNamingTheLine) {
    using namespace std::string_literals;
    const std::string header = "Windows Registry Editor Version 5.00\r\n";
    const std::string key = "[HKEY_LOCAL_MACHINE\\K]\r\n";
    // One character over the limit, the shortest name that must be refused. The value name below
    // is built the same way.
    const std::string longName(MAX_KEY_NAME_CHARS + 1, 'n');
    const std::string longValueName(MAX_VALUE_NAME_CHARS + 1, 'v');
    std::string deepKey = "[HKEY_LOCAL_MACHINE";
    // The bound is inclusive, so this adds maxKeyDepth + 1 names, one more than allowed: 513
    // against the 512 that the message states.
    for (std::size_t level = 0; level <= maxKeyDepth; ++level) deepKey += "\\k";
    deepKey += "]\r\n";
    const struct {
        const char* fault;
        // A std::string because two of the rows hold a NUL. Their literals need the s suffix,
        // since a plain literal would be cut at the NUL when it is appended.
        std::string file;
        int line;
        // Part of the message only, so the wording around it can change without breaking the row.
        const char* message;
    } cases[] = {
        {"empty file", "", 1, "first line must be"},
        {"unknown header", "Windows Registry Editor Version 4.00\r\n", 1, "first line must be"},
        {"header not first", "\r\n" + header, 1, "first line must be"},
        {"value before a key", header + "\"a\"=\"b\"\r\n", 2, "before any [key]"},
        {"stray text", header + key + "a=b\r\n", 3, "expected a [key] line"},
        {"key line without ]", header + "[HKEY_LOCAL_MACHINE\\K\r\n", 2, "does not end in ]"},
        {"unknown hive", header + "[HKEY_LOCAL_USER\\K]\r\n", 2, "unknown hive"},
        {"abbreviated hive", header + "[HKLM\\K]\r\n", 2, "unknown hive"},
        {"empty key name", header + "[HKEY_LOCAL_MACHINE\\A\\\\B]\r\n", 2, "empty key name"},
        {"trailing backslash", header + "[HKEY_LOCAL_MACHINE\\A\\]\r\n", 2, "empty key name"},
        {"no key at all", header + "[]\r\n", 2, "names no key"},
        {"key name too long", header + "[HKEY_LOCAL_MACHINE\\" + longName + "]\r\n", 2, "key name longer than"},
        {"deleting a hive", header + "[-HKEY_CURRENT_USER]\r\n", 2, "hive cannot be deleted"},
        {"value under a deletion", header + "[-HKEY_LOCAL_MACHINE\\K]\r\n\"a\"=-\r\n", 3,
         "being deleted"},
        {"name without closing quote", header + key + "\"a=\"b\"\r\n", 3, "not followed by ="},
        {"string without closing quote", header + key + "\"a\"=\"b\r\n", 3, "no closing quote"},
        {"string ending in a backslash", header + key + "\"a\"=\"b\\\"\r\n", 3, "no closing quote"},
        {"unknown escape", header + key + "\"a\"=\"C:\\Windows\"\r\n", 3, "unknown escape"},
        {"missing =", header + key + "\"a\" \"b\"\r\n", 3, "not followed by ="},
        {"missing data", header + key + "\"a\"=\r\n", 3, "value data must be"},
        {"unknown data form", header + key + "\"a\"=qword:1\r\n", 3, "value data must be"},
        {"text after a string", header + key + "\"a\"=\"b\" c\r\n", 3, "after the value"},
        {"text after a deletion", header + key + "\"a\"=-1\r\n", 3, "after the value"},
        {"dword without digits", header + key + "\"a\"=dword:\r\n", 3, "1 to 8 hex digits"},
        {"dword of 9 digits", header + key + "\"a\"=dword:123456789\r\n", 3, "more than 8"},
        {"dword with junk", header + key + "\"a\"=dword:12x\r\n", 3, "after the value"},
        {"hex byte of 3 digits", header + key + "\"a\"=hex:123\r\n", 3, "more than 2 digits"},
        // Long enough to overflow any number the digits were gathered in.
        {"hex byte of 40 digits", header + key + "\"a\"=hex:" + std::string(40, 'f') + "\r\n", 3,
         "more than 2 digits"},
        {"key deeper than the registry allows", header + deepKey, 2, "deeper than 512 levels"},
        {"hex without commas", header + key + "\"a\"=hex:01 02\r\n", 3, "separated by commas"},
        {"hex double comma", header + key + "\"a\"=hex:01,,02\r\n", 3, "comma where a byte"},
        {"hex leading comma", header + key + "\"a\"=hex:,01\r\n", 3, "comma where a byte"},
        {"hex not hex", header + key + "\"a\"=hex:0g\r\n", 3, "separated by commas"},
        {"hex dangling comma", header + key + "\"a\"=hex:01,\r\n", 3, "ends in a comma"},
        {"hex type not hex", header + key + "\"a\"=hex(g):00\r\n", 3, "type number"},
        {"hex type empty", header + key + "\"a\"=hex():00\r\n", 3, "type number"},
        {"hex type too long", header + key + "\"a\"=hex(123456789):00\r\n", 3, "type number"},
        {"hex type without colon", header + key + "\"a\"=hex(1)00\r\n", 3, "not followed by :"},
        {"continuation at the end", header + key + "\"a\"=hex:01,\\\r\n", 3, "last line"},
        {"text after continuation", header + key + "\"a\"=hex:01,\\ x\r\n  02\r\n", 3,
         "after the \\ continuation"},
        {"bad byte on a continued line", header + key + "\"a\"=hex:01,\\\r\n  02,zz\r\n", 4,
         "not a hex byte"},
        {"value name too long", header + key + "\"" + longValueName + "\"=\"x\"\r\n", 3, "value name longer than"},
        {"NUL in a key name", header + "[HKEY_LOCAL_MACHINE\\A\0B]\r\n"s, 2,
         "NUL character"},
        {"NUL in a value name", header + key + "\"a\0b\"=\"x\"\r\n"s, 3,
         "NUL character"},
        {"invalid UTF-8", header + key + "\"ok\"=\"\xC3\xA9\"\r\n\"a\"=\"\xC3\x28\"\r\n", 4,
         "not valid UTF-8"},
        {"big-endian UTF-16", "\xFE\xFF", 1, "big-endian"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        try {
            parseRegFile(c.file);
            // Reached only if nothing was thrown. The failure is not fatal, so the remaining rows
            // still run.
            ADD_FAILURE() << "accepted";
        } catch (const RegFileError& error) {
            EXPECT_EQ(error.line(), c.line);
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
        }
    }
}

TEST(RegParser, RefusesUtf16TextCutInHalfACharacter) {
    std::string file = unicodeFile(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]");
    // One extra byte makes the length odd, which leaves the last UTF-16 unit with half its bytes.
    file += 'x';
    try {
        parseRegFile(file);
        ADD_FAILURE() << "accepted";
    } catch (const RegFileError& error) {
        EXPECT_EQ(error.line(), 3);
        EXPECT_THAT(error.what(), ::testing::HasSubstr("middle of a UTF-16 character"));
    }
}

TEST(RegParser, DamagedFilesAreReadOrRefusedButNeverCrashTheReader) {
    // Every fixture byte flipped, cut or duplicated somewhere: the reader either accepts the
    // result or refuses it with a line inside the file.
    for (const char* name : {"every_type.reg", "every_type_regedit4.reg"}) {
        SCOPED_TRACE(name);
        std::ifstream stream(std::filesystem::path(PELMORA_TESTS_DIR) / "emulator/regfile/fixtures" / name,
                             std::ios::binary);
        const std::string original{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        // A fixture that cannot be opened reads as empty, and the modulo below would then divide
        // by zero.
        ASSERT_FALSE(original.empty());
        // Counts LF bytes, which works for the UTF-16 fixture too, since each of its line breaks
        // holds one. The 1 is for the text after the last break.
        const int lines = int(std::count(original.begin(), original.end(), '\n')) + 1;
        // The seed is fixed and the sequence of mt19937 is set by the standard, so a failing round
        // fails again on the next run.
        std::mt19937 random(20240607);
        for (int round = 0; round < 3000; ++round) {
            std::string damaged = original;
            // Below the size, so it is a valid index for all three kinds of damage.
            const size_t at = random() % damaged.size();
            switch (round % 3) {
            // Keeps the low byte of the random number. It may equal the byte already there, and
            // that round then reads the file undamaged.
            case 0: damaged[at] = char(random()); break;
            // May cut at 0, which gives an empty file.
            case 1: damaged.resize(at); break;
            // Shifts everything after it by one byte, so in the UTF-16 fixture the two halves of
            // each later character change places.
            case 2: damaged.insert(at, 1, damaged[at]); break;
            }
            try {
                // The result does not matter here. An exception of another type is not caught and
                // fails the test.
                parseRegFile(damaged);
            } catch (const RegFileError& error) {
                EXPECT_GE(error.line(), 1);
                // The damage changes a single byte or adds one, so it can create at most one
                // further line break. That is the reason for the extra line.
                EXPECT_LE(error.line(), lines + 1);
            }
        }
    }
}
