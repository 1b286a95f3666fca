/*
 * Turns the bytes of a .reg file into a RegDocument, or throws RegFileError with the line at
 * fault. decodeFile picks the encoding and yields UTF-16, splitLines cuts that into views, and
 * Parser walks them by index_, which also supplies the line number for errors. A key line opens a
 * block and the value lines after it go into the latest block. Parsing is strict: the first thing
 * not understood ends it, and no partial result is returned.
 */
#include "reg_parser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "text/utf.h"
#include "text/text_encoding.h"

namespace pelmora::emu::regfile {

namespace {

constexpr std::u16string_view unicodeHeader = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view regedit4Header = u"REGEDIT4";

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trimLeft(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

std::u16string_view trimRight(std::u16string_view text) {
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Only the text is folded, so the prefix must be given in lower case.
bool startsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

int lineOfByte(std::string_view bytes, size_t offset) {
    return 1 + int(std::count(bytes.begin(), bytes.begin() + long(offset), '\n'));
}

std::u16string decodeNarrow1252(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char c : bytes) text += windows1252ToUnicode(static_cast<unsigned char>(c));
    return text;
}

std::u16string decodeUtf8OrRefuse(std::string_view bytes) {
    auto decoded = decodeUtf8(bytes);
    if (decoded.firstInvalid)
        throw RegFileError(lineOfByte(bytes, *decoded.firstInvalid), "text is not valid UTF-8");
    return std::move(decoded.text);
}

std::u16string decodeUtf16OrRefuse(std::string_view bytes) {
    // Decoded before the length check so that the error can name the last line.
    std::u16string text = decodeUtf16le(bytes);
    if (bytes.size() % 2 != 0)
        throw RegFileError(1 + int(std::count(text.begin(), text.end(), u'\n')),
                           "file ends in the middle of a UTF-16 character");
    return text;
}

// The file's text, by its byte order mark or, without one, by its header.
std::u16string decodeFile(std::string_view bytes) {
    // The marks are tested first because they settle the encoding whatever the header says; the
    // header is read later and only decides the format.
    if (bytes.starts_with("\xFF\xFE")) return decodeUtf16OrRefuse(bytes.substr(2));
    if (bytes.starts_with("\xFE\xFF"))
        throw RegFileError(1, "UTF-16 big-endian text is not supported; save as UTF-16LE or UTF-8");
    if (bytes.starts_with("\xEF\xBB\xBF")) return decodeUtf8OrRefuse(bytes.substr(3));
    // UTF-16LE without its mark: the header's first character has a zero high byte.
    if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') return decodeUtf16OrRefuse(bytes);
    // Only a file without a mark gets here, so a REGEDIT4 file saved with a UTF-8 mark is read as
    // UTF-8, not as Windows-1252.
    if (bytes.starts_with("REGEDIT4")) return decodeNarrow1252(bytes);
    return decodeUtf8OrRefuse(bytes);
}

// The lines are views into `text`, which must outlive them. The result holds at least one line,
// even for empty text, and readHeader relies on that.
std::vector<std::u16string_view> splitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(u'\n', start);
        auto line = text.substr(start, end == std::u16string_view::npos ? end : end - start);
        // Both CR LF and a bare LF end a line.
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    // A final line break ends the last line; it does not open another one.
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

// Reads the lines once from top to bottom. index_ is shared state: parse() advances it line by
// line, and readHexBytes moves it further over continuation lines. The lines are only viewed,
// while the result owns copies of its names and data.
class Parser {
public:
    explicit Parser(std::vector<std::u16string_view> lines) : lines_(std::move(lines)) {}

    ParsedRegFile parse() {
        readHeader();
        // Starts after the header. Each pass begins at the line after the last one consumed,
        // including any continuation lines.
        for (index_ = 1; index_ < lines_.size(); ++index_) {
            const auto text = trimLeft(lines_[index_]);
            if (text.empty() || text.front() == u';') continue;
            if (text.front() == u'[')
                readKeyLine(text);
            else if (text.front() == u'"' || text.front() == u'@')
                readValueLine(text);
            else
                fail("expected a [key] line, a value line or a ; comment");
        }
        return std::move(result_);
    }

private:
    int lineNumber() const { return int(index_) + 1; }

    [[noreturn]] void fail(const std::string& message) const {
        throw RegFileError(lineNumber(), message);
    }

    void readHeader() {
        index_ = 0;
        // Blanks after the header are forgiven; blanks before it or a different case are not.
        const auto header = trimRight(lines_[0]);
        if (header == unicodeHeader)
            result_.format = RegFormat::unicode5;
        else if (header == regedit4Header)
            result_.format = RegFormat::regedit4;
        else
            fail("the first line must be \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
    }

    void readKeyLine(std::u16string_view text) {
        text = trimRight(text);
        // Nothing may follow the bracket but blanks, not even a comment. The length test keeps
        // size - 2 below from wrapping around for a lone bracket.
        if (text.size() < 2 || text.back() != u']') fail("key line does not end in ]");
        // Only the last bracket closes the line, so a key name may hold one itself.
        auto inner = text.substr(1, text.size() - 2);
        KeyBlock block;
        block.line = lineNumber();
        if (!inner.empty() && inner.front() == u'-') {
            block.remove = true;
            inner.remove_prefix(1);
        }
        if (inner.empty()) fail("key line names no key");
        try {
            block.path = parseKeyPath(inner);
        } catch (const std::invalid_argument& error) {
            // Rethrown with the line number, which parseKeyPath does not know.
            fail(error.what());
        }
        if (block.remove && block.path.names.empty()) fail("a hive cannot be deleted");
        result_.document.keys.push_back(std::move(block));
    }

    // A quoted string starting at text[0]; `rest` is what follows the closing quote.
    std::u16string readQuoted(std::u16string_view text, std::u16string_view& rest) const {
        std::u16string value;
        // Index 0 is the opening quote, which the caller has already seen.
        size_t i = 1;
        while (true) {
            if (i >= text.size()) fail("string has no closing quote");
            const char16_t c = text[i];
            if (c == u'"') break;
            if (c == u'\\') {
                if (i + 1 >= text.size()) fail("string has no closing quote");
                const char16_t escaped = text[i + 1];
                if (escaped != u'\\' && escaped != u'"')
                    fail("unknown escape in a string (only \\\\ and \\\" are known)");
                value += escaped;
                // Steps over both characters, so an escaped quote is not taken for the closing
                // one: \" adds a single quote and reading goes on.
                i += 2;
                continue;
            }
            value += c;
            ++i;
        }
        rest = text.substr(i + 1);
        return value;
    }

    // After a complete value only blanks and a comment may follow.
    void expectEndOfValue(std::u16string_view rest) const {
        rest = trimLeft(rest);
        if (!rest.empty() && rest.front() != u';') fail("unexpected text after the value");
    }

    void readValueLine(std::u16string_view text) {
        if (result_.document.keys.empty()) fail("value line before any [key] line");
        // The reference stays good to the end of the method, since no block is added to the list
        // meanwhile.
        KeyBlock& block = result_.document.keys.back();
        if (block.remove) fail("value line under a key that is being deleted");

        ValueEntry value;
        value.line = lineNumber();
        std::u16string_view rest;
        if (text.front() == u'@') {
            // The name stays empty, which marks the default value.
            rest = text.substr(1);
        } else {
            value.name = readQuoted(text, rest);
            if (value.name.find(u'\0') != std::u16string::npos)
                fail("value name holds a NUL character");
            if (value.name.size() > MAX_VALUE_NAME_CHARS)
                fail("value name longer than " + std::to_string(MAX_VALUE_NAME_CHARS) + " characters");
        }
        rest = trimLeft(rest);
        if (rest.empty() || rest.front() != u'=') fail("value name is not followed by =");
        rest = trimLeft(rest.substr(1));

        if (!rest.empty() && rest.front() == u'-') {
            value.remove = true;
            // A removal carries no type or data; the entry keeps REG_NONE and an empty vector.
            expectEndOfValue(rest.substr(1));
        } else if (!rest.empty() && rest.front() == u'"') {
            std::u16string_view after;
            std::u16string string = readQuoted(rest, after);
            expectEndOfValue(after);
            // The terminator is part of the stored data: "ab" becomes 61 00 62 00 00 00, six
            // bytes.
            string += u'\0';
            value.type = REG_SZ;
            const std::string bytes = encodeUtf16le(string);
            value.data.assign(bytes.begin(), bytes.end());
        } else if (startsWithIgnoringCase(rest, u"dword:")) {
            value.type = REG_DWORD;
            // The digits must follow the colon directly; a blank there leaves readDword with no
            // digit and is refused.
            value.data = readDword(rest.substr(6));
        } else if (startsWithIgnoringCase(rest, u"hex:")) {
            value.type = REG_BINARY;
            value.data = readHexBytes(rest.substr(4));
        } else if (startsWithIgnoringCase(rest, u"hex(")) {
            rest.remove_prefix(4);
            const size_t close = rest.find(u')');
            // The position of the bracket equals the number of digits before it, so this one test
            // covers none, too many and no bracket at all.
            if (close == std::u16string_view::npos || close == 0 || close > 8)
                fail("hex(N) needs a type number of 1 to 8 hex digits");
            DWORD type = 0;
            for (char16_t c : rest.substr(0, close)) {
                const int digit = hexDigit(c);
                if (digit < 0) fail("hex(N) needs a type number of 1 to 8 hex digits");
                // Each digit moves the earlier ones up by four bits, and eight of them just fill
                // the DWORD: hex(10) gives type 16.
                type = (type << 4) | DWORD(digit);
            }
            rest.remove_prefix(close + 1);
            if (rest.empty() || rest.front() != u':') fail("hex(N) is not followed by :");
            value.type = type;
            value.data = readHexBytes(rest.substr(1));
            // In this format the bytes of these two types are narrow text and are widened to the
            // UTF-16 the registry stores; in the other format they are taken as they stand.
            if (result_.format == RegFormat::regedit4 &&
                (type == REG_EXPAND_SZ || type == REG_MULTI_SZ))
                value.data = widenNarrowText(value.data);
        } else {
            fail("value data must be \"text\", dword:, hex:, hex(N): or -");
        }
        // Added only once everything has been read, as each failure above leaves by an exception.
        block.values.push_back(std::move(value));
    }

    std::vector<BYTE> readDword(std::u16string_view text) const {
        size_t digits = 0;
        DWORD number = 0;
        while (digits < text.size() && hexDigit(text[digits]) >= 0) {
            // Surplus digits merely push the high bits out of the unsigned number, and the count
            // refuses them below.
            number = (number << 4) | DWORD(hexDigit(text[digits]));
            ++digits;
        }
        if (digits == 0) fail("dword: needs 1 to 8 hex digits");
        if (digits > 8) fail("dword: has more than 8 hex digits");
        expectEndOfValue(text.substr(digits));
        // Low byte first: dword:00000102 is stored as 02 01 00 00.
        return {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
    }

    // Comma-separated hex bytes; a backslash at the end of a line continues them on the next.
    std::vector<BYTE> readHexBytes(std::u16string_view text) {
        std::vector<BYTE> bytes;
        bool expectByte = true;  // at the start, or after a comma
        // Kept apart from expectByte because data may be empty but may not end in a comma: both
        // flags matter after "01,", only expectByte at the start.
        bool afterComma = false;
        while (true) {
            text = trimLeft(text);
            if (text.empty() || text.front() == u';') {
                if (afterComma) fail("hex data ends in a comma without a \\ continuation");
                return bytes;
            }
            if (text.front() == u'\\') {
                // Unlike the end of the data, a continuation may not be followed by a comment.
                if (!trimLeft(text.substr(1)).empty()) fail("unexpected text after the \\ continuation");
                if (index_ + 1 >= lines_.size()) fail("\\ continuation on the last line of the file");
                // Moving the shared index keeps parse() from reading this line again and makes
                // errors name the continuation line.
                ++index_;
                // The flags carry over: after "01,\" the next line must start with a byte, after
                // "01\" with a comma, and a blank line following the first is refused.
                text = lines_[index_];
                continue;
            }
            if (text.front() == u',') {
                if (expectByte) fail("hex data has a comma where a byte belongs");
                expectByte = true;
                afterComma = true;
                text.remove_prefix(1);
                continue;
            }
            if (!expectByte) fail("hex bytes must be separated by commas");
            size_t digits = 0;
            int number = 0;
            while (digits < text.size() && hexDigit(text[digits]) >= 0) {
                // A long run of digits is refused below; it must not overflow on the way.
                if (digits < 2) number = number * 16 + hexDigit(text[digits]);
                ++digits;
            }
            if (digits == 0) fail("hex data holds something that is not a hex byte");
            if (digits > 2) fail("hex byte has more than 2 digits");
            // One digit is enough: "a" is stored as 0A.
            bytes.push_back(BYTE(number));
            text.remove_prefix(digits);
            expectByte = false;
            afterComma = false;
        }
    }

    static std::vector<BYTE> widenNarrowText(const std::vector<BYTE>& narrow) {
        std::vector<BYTE> wide;
        wide.reserve(narrow.size() * 2);
        for (BYTE b : narrow) {
            const char16_t c = windows1252ToUnicode(b);
            // Low byte first, as in UTF-16LE: 0x41 becomes 41 00, and 0x80, the euro sign U+20AC,
            // becomes AC 20.
            wide.push_back(BYTE(c & 0xFF));
            wide.push_back(BYTE(c >> 8));
        }
        return wide;
    }

    // Views into text the caller owns; the parser must not outlive it.
    std::vector<std::u16string_view> lines_;
    // Counts from 0, so lineNumber() adds one.
    size_t index_ = 0;
    ParsedRegFile result_;
};

}  // namespace

ParsedRegFile parseRegFile(std::string_view bytes) {
    // Held in a local because the parser's lines point into it; the returned document copies what
    // it keeps and needs neither this text nor `bytes` afterwards.
    const std::u16string text = decodeFile(bytes);
    return Parser(splitLines(text)).parse();
}

}  // namespace pelmora::emu::regfile
