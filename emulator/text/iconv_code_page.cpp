// Code pages through the host's iconv. A page whose every byte stands alone becomes a pair of
// tables, built once; other pages (double-byte ones) convert through iconv on each call.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "code_page_kinds.h"

namespace pelmora::emu {

namespace {

constexpr char16_t replacement = 0xFFFD;

// Turns a page number into a name for iconv: 1252 gives WINDOWS-1252, 28605 gives ISO-8859-15
// (28605 - 28590), and 932 falls through to CP932.
std::string iconvName(UINT number) {
    if (number >= 1250 && number <= 1258) return "WINDOWS-" + std::to_string(number);
    if (number == 20127) return "ANSI_X3.4-1968";
    if (number >= 28591 && number <= 28605) return "ISO-8859-" + std::to_string(number - 28590);
    return "CP" + std::to_string(number);
}

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Owns one iconv descriptor. Copying is disabled because two owners would close the same handle.
class Converter {
public:
    Converter(const std::string& to, const std::string& from)
        : handle_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        // iconv_open reports failure as -1, which must not be passed to iconv_close.
        if (valid()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    enum class Outcome { done, invalid, incomplete };
    // Converts as much of `input` as it can; `input` is left at what was not converted.
    Outcome run(std::string_view& input, std::string& output) {
        // Puts the descriptor back into its initial state, so a run that stopped on an error does
        // not affect the next. The probe in makeIconvCodePage relies on this when it reuses one
        // converter for many bytes.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        // iconv's interface wants a non-const pointer, though it only moves the pointer and does
        // not write to the input.
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        std::array<char, 256> chunk;
        Outcome outcome = Outcome::done;
        while (inLeft > 0) {
            char* out = chunk.data();
            size_t outLeft = chunk.size();
            const size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
            // Appended before the result is examined, because iconv may have converted some
            // characters before it stopped.
            output.append(chunk.data(), chunk.size() - outLeft);
            if (result != static_cast<size_t>(-1)) continue;
            // Only the chunk was full; the next pass goes on from `in` with an empty chunk.
            if (errno == E2BIG) continue;
            // EINVAL means the input ends inside a character; other errors count as a bad
            // sequence.
            outcome = errno == EINVAL ? Outcome::incomplete : Outcome::invalid;
            break;
        }
        char* out = chunk.data();
        size_t outLeft = chunk.size();
        // A null input asks iconv to write whatever returns the output to its initial shift state.
        iconv(handle_, nullptr, nullptr, &out, &outLeft);
        output.append(chunk.data(), chunk.size() - outLeft);
        // On an error this begins at the offending byte, which is where MultiByteCodePage::decode
        // resumes.
        input = std::string_view(in, inLeft);
        return outcome;
    }

private:
    iconv_t handle_;
};

// Bytes are widened as unsigned, since a negative char would otherwise set the upper bits of the
// unit. An odd last byte is ignored by the division.
std::u16string fromUtf16le(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

std::string toUtf16le(std::u16string_view text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// A page of single bytes. Bytes 0x80-0x9F that the page leaves undefined map to the C1
// control of the same value and back, as the device does for Windows-1252 (0x81, 0x8D, 0x8F,
// 0x90, 0x9D); other undefined bytes are invalid.
class SingleByteCodePage final : public CodePage {
public:
    // U+FFFF is a Unicode noncharacter, so it can mark a byte without a mapping.
    static constexpr char16_t undefined = 0xFFFF;

    SingleByteCodePage(UINT number, const std::array<char16_t, 256>& toWide)
        : number_(number), toWide_(toWide), toByte_(0x10000, -1) {
        // Builds the reverse table from the forward one. An undefined 0x81 first becomes U+0081,
        // and U+0081 then maps back to 0x81. Where two bytes share a character, the lower byte
        // wins, because an entry is filled only while it is still negative. The entries are
        // int16_t so that -1 fits beside 0 to 255.
        for (int byte = 0; byte < 256; ++byte) {
            if (toWide_[byte] == undefined && byte >= 0x80 && byte <= 0x9F) toWide_[byte] = char16_t(byte);
            if (toWide_[byte] != undefined && toByte_[toWide_[byte]] < 0) toByte_[toWide_[byte]] = int16_t(byte);
        }
    }

    UINT number() const override { return number_; }

    std::string encode(std::u16string_view text, std::string_view defaultChar, bool& usedDefault,
                       bool&) const override {
        std::string out;
        out.reserve(text.size());
        // One character yields one byte here, so only the first byte of defaultChar is used, and
        // an empty one gives a zero byte.
        const char fallback = defaultChar.empty() ? '\0' : defaultChar.front();
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t c = text[i];
            // Skips the low half so that a surrogate pair yields one fallback, not two. `c` keeps
            // the high half, so the pair still counts as unmappable below.
            if (isHigh(c) && i + 1 < text.size() && isLow(text[i + 1])) ++i;  // one character
            const int16_t byte = isSurrogate(c) ? -1 : toByte_[c];
            if (byte < 0) {
                usedDefault = true;
                out += fallback;
            } else {
                out += static_cast<char>(byte);
            }
        }
        return out;
    }

    // Each byte gives exactly one unit, so the output size is known beforehand; undefined bytes
    // become U+FFFD in their own place.
    std::u16string decode(std::string_view bytes, bool& invalid) const override {
        std::u16string out(bytes.size(), u'\0');
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char16_t c = toWide_[static_cast<unsigned char>(bytes[i])];
            if (c == undefined) invalid = true;
            out[i] = c == undefined ? replacement : c;
        }
        return out;
    }

private:
    UINT number_;
    std::array<char16_t, 256> toWide_;
    std::vector<int16_t> toByte_;
};

// A page with multi-byte characters, converted through iconv on each call.
class MultiByteCodePage final : public CodePage {
public:
    MultiByteCodePage(UINT number, std::string name) : number_(number), name_(std::move(name)) {}
    UINT number() const override { return number_; }

    std::string encode(std::u16string_view text, std::string_view defaultChar, bool& usedDefault,
                       bool&) const override {
        // The converter is local to the call because a descriptor carries state, while the page
        // object is shared and its methods are const.
        Converter converter(name_, "UTF-16LE");
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            size_t units = 1;
            // Text is converted one character at a time, so a failure replaces that character
            // alone. A valid surrogate pair goes to iconv as a unit of two.
            if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) units = 2;
            const std::string wide = toUtf16le(text.substr(i, units));
            i += units - 1;
            std::string bytes;
            std::string_view input(wide);
            if (isSurrogate(text[i]) && units == 1) input = {};  // unpaired: no character
            if (!input.empty() && converter.run(input, bytes) == Converter::Outcome::done) {
                out += bytes;
            } else {
                usedDefault = true;
                // Unlike the single-byte page, this inserts the whole defaultChar, which may be
                // several bytes or none.
                out += defaultChar;
            }
        }
        return out;
    }

    std::u16string decode(std::string_view bytes, bool& invalid) const override {
        Converter converter("UTF-16LE", name_);
        std::string wide;
        std::string_view input(bytes);
        // Each failed pass adds one U+FFFD and removes at least one byte, so the loop ends. Text
        // converted before the failure is already in `wide`, which keeps the replacement in its
        // right place.
        while (!input.empty()) {
            const auto outcome = converter.run(input, wide);
            if (outcome == Converter::Outcome::done) break;
            invalid = true;
            wide += toUtf16le(std::u16string(1, replacement));
            // An incomplete character at the end is dropped whole; a bad byte alone.
            input = outcome == Converter::Outcome::incomplete ? std::string_view{} : input.substr(1);
        }
        return fromUtf16le(wide);
    }

private:
    UINT number_;
    std::string name_;
};

}  // namespace

// Classifies a page by decoding each byte value alone. If none is incomplete, the results become
// the table of a SingleByteCodePage; otherwise only the name is kept for a MultiByteCodePage.
// Returns null when iconv cannot open the name.
std::shared_ptr<const CodePage> makeIconvCodePage(UINT number) {
    const std::string name = iconvName(number);
    Converter probe("UTF-16LE", name);
    if (!probe.valid()) return nullptr;

    // Starts as zeros because the loop stops at the first lead byte. If escape or 'A' was not
    // reached, or was itself incomplete, its entry stays zero and the check after the loop refuses
    // the page.
    std::array<char16_t, 256> toWide{};
    bool singleByte = true;
    for (int byte = 0; byte < 256 && singleByte; ++byte) {
        const char one = static_cast<char>(byte);
        std::string_view input(&one, 1);
        std::string wide;
        const auto outcome = probe.run(input, wide);
        if (outcome == Converter::Outcome::incomplete) {
            singleByte = false;  // a lead byte
        } else if (outcome == Converter::Outcome::invalid || wide.size() != 2) {
            // A table entry holds one UTF-16 unit, so a byte that decodes to nothing or to several
            // units is treated like one without a mapping.
            toWide[byte] = SingleByteCodePage::undefined;
        } else {
            toWide[byte] = fromUtf16le(wide)[0];
        }
    }
    // Stateful pages (shift sequences) would need state across characters; none are offered.
    if (toWide[0x1B] != 0x1B || toWide['A'] != u'A') return nullptr;
    if (singleByte) return std::make_shared<SingleByteCodePage>(number, toWide);
    return std::make_shared<MultiByteCodePage>(number, name);
}

}  // namespace pelmora::emu
