/*
 * Turns a RegDocument into the bytes of a .reg file. Each key and value becomes lines of UTF-16
 * gathered in one string, which is encoded only at the very end, so whatever the format cannot
 * hold has to be caught before its line is added. A REG_SZ value that does not fit falls back to
 * hex bytes, while an unfit path, name or narrowed text throws.
 */
#include "reg_writer.h"

#include <cstdio>

#include "text/text_encoding.h"
#include "text/utf.h"

namespace pelmora::emu::regfile {

namespace {

constexpr size_t maxLineChars = 80;

std::u16string ascii(const char* text) {
    std::u16string wide;
    for (; *text; ++text) wide += char16_t(static_cast<unsigned char>(*text));
    return wide;
}

std::u16string hexByte(BYTE b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", unsigned(b));
    return ascii(text);
}

// Pairs bytes low one first, so 41 00 gives 0x0041. An odd last byte is dropped, which is why both
// callers check the length first.
std::u16string unitsOf(const std::vector<BYTE>& data) {
    std::u16string units;
    for (size_t i = 0; i + 1 < data.size(); i += 2) units += char16_t(data[i] | (data[i + 1] << 8));
    return units;
}

bool isLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }

class Writer {
public:
    explicit Writer(RegFormat format) : format_(format) {}

    std::string write(const RegDocument& document) {
        line(format_ == RegFormat::unicode5 ? u"Windows Registry Editor Version 5.00" : u"REGEDIT4");
        for (const auto& key : document.keys) {
            line(u"");
            writeKey(key);
        }
        line(u"");
        return encode();
    }

private:
    // A line break fits in neither format, since it would end the line in the middle of a name. In
    // REGEDIT4 each half of a surrogate pair is looked up alone and finds no match.
    bool fits(char16_t c) const {
        if (isLineBreak(c)) return false;
        return format_ == RegFormat::unicode5 || unicodeToWindows1252(c).has_value();
    }

    bool fitsAll(std::u16string_view text) const {
        for (char16_t c : text)
            if (!fits(c)) return false;
        return true;
    }

    [[noreturn]] void refuse(const KeyBlock& key, const std::string& what) const {
        std::string message = "cannot export [" + toUtf8(key.path.text()) + "]: " + what;
        if (format_ == RegFormat::regedit4) message += "; REGEDIT4 cannot carry it, export without --regedit4";
        throw RegExportError(message);
    }

    static std::u16string quoted(std::u16string_view text) {
        std::u16string out = u"\"";
        for (char16_t c : text) {
            if (c == u'\\' || c == u'"') out += u'\\';
            out += c;
        }
        out += u'"';
        return out;
    }

    void writeKey(const KeyBlock& key) {
        const std::u16string path = key.path.text();
        if (!fitsAll(path)) refuse(key, "its path holds a character the file cannot hold");
        line(u"[" + std::u16string(key.remove ? u"-" : u"") + path + u"]");
        for (const auto& value : key.values) writeValue(key, value);
    }

    void writeValue(const KeyBlock& key, const ValueEntry& value) {
        if (!fitsAll(value.name))
            refuse(key, "value \"" + toUtf8(value.name) + "\" has a name the file cannot hold");
        // The empty name is the key's default value and is written as a bare @; a value really
        // named @ gets quotes and so stays distinct.
        const std::u16string prefix = (value.name.empty() ? u"@" : quoted(value.name)) + u"=";
        if (value.remove) return line(prefix + u"-");

        switch (value.type) {
        case REG_SZ:
            if (auto text = plainString(value.data)) return line(prefix + quoted(*text));
            return hexLine(prefix + u"hex(1):", value.data);
        case REG_DWORD:
            if (value.data.size() == 4) {
                char text[16];
                // Low byte first: 01 02 00 00 gives dword:00000201. The top byte is made unsigned
                // before the shift, as 0x80 or more would reach the sign bit of an int.
                const unsigned number = value.data[0] | (value.data[1] << 8) |
                                        (value.data[2] << 16) | (unsigned(value.data[3]) << 24);
                std::snprintf(text, sizeof text, "dword:%08x", number);
                return line(prefix + ascii(text));
            }
            // A REG_DWORD of any other size leaves the switch and keeps its bytes as hex(4).
            break;
        case REG_BINARY:
            return hexLine(prefix + u"hex:", value.data);
        case REG_EXPAND_SZ:
        case REG_MULTI_SZ:
            if (format_ == RegFormat::regedit4) {
                auto narrow = narrowText(value.data);
                if (!narrow)
                    refuse(key, "value \"" + toUtf8(value.name) +
                                    "\" holds text outside Windows-1252 or of odd length");
                return hexLine(prefix + typedHex(value.type), *narrow);
            }
            break;
        default:
            break;
        }
        hexLine(prefix + typedHex(value.type), value.data);
    }

    static std::u16string typedHex(DWORD type) {
        char text[24];
        std::snprintf(text, sizeof text, "hex(%x):", unsigned(type));
        return ascii(text);
    }

    // The text of REG_SZ data when "text" gives back exactly these bytes.
    std::optional<std::u16string> plainString(const std::vector<BYTE>& data) const {
        // Empty data has no terminator and becomes a bare hex(1): with no bytes, while a lone 00
        // 00 becomes an empty pair of quotes.
        if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
        std::u16string units = unitsOf(data);
        if (units.back() != u'\0') return std::nullopt;
        units.pop_back();
        for (char16_t c : units)
            if (c == u'\0' || !fits(c)) return std::nullopt;
        return units;
    }

    // Makes one byte of each UTF-16 unit, terminators included: 41 00 00 00 becomes 41 00.
    static std::optional<std::vector<BYTE>> narrowText(const std::vector<BYTE>& data) {
        if (data.size() % 2 != 0) return std::nullopt;
        std::vector<BYTE> narrow;
        for (char16_t c : unitsOf(data)) {
            const auto b = unicodeToWindows1252(c);
            if (!b) return std::nullopt;
            narrow.push_back(*b);
        }
        return narrow;
    }

    // Here text is the line being filled, starting with the prefix, and breaks come only before a
    // byte. After the 8 characters of "a"=hex: there is room for 23 bytes of three characters
    // each, 77 in all; a 24th with its comma would make 80, over the 79 allowed, so the line ends
    // in a backslash. If the 24th is the last byte it has no comma, makes 79 and stays.
    void hexLine(std::u16string text, const std::vector<BYTE>& data) {
        for (size_t i = 0; i < data.size(); ++i) {
            const bool last = i + 1 == data.size();
            std::u16string piece = hexByte(data[i]);
            if (!last) piece += u',';
            // Room is kept for the backslash that a later break would add.
            const size_t room = last ? maxLineChars : maxLineChars - 1;
            if (text.size() + piece.size() > room) {
                line(text + u"\\");
                text = u"  ";
            }
            text += piece;
        }
        line(text);
    }

    void line(const std::u16string& text) {
        text_ += text;
        text_ += u"\r\n";
    }

    std::string encode() const {
        if (format_ == RegFormat::unicode5) return "\xFF\xFE" + encodeUtf16le(text_);
        std::string bytes;
        bytes.reserve(text_.size());
        // The lookup has a result for each unit: paths, names and quoted strings have passed fits,
        // and the rest is ASCII.
        for (char16_t c : text_) bytes += char(*unicodeToWindows1252(c));
        return bytes;
    }

    RegFormat format_;
    // Only ever appended to, so one Writer serves for one document.
    std::u16string text_;
};

}  // namespace

std::string writeRegFile(const RegDocument& document, RegFormat format) {
    return Writer(format).write(document);
}

}  // namespace pelmora::emu::regfile
