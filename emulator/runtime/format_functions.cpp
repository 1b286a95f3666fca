// wsprintfW and _snwprintf. One formatter makes the whole text; the entry points differ only in
// how much of it they store.
//
// Size prefixes follow the device's 32-bit data model: no prefix, 'l' and I32 take 32 bits, ll
// and I64 take 64, h and hh narrow the value to 16 and 8 bits. %p prints the pointer in
// upper-case hex, zero-padded to the host's pointer width. A conversion the formatter does not
// know prints its letter and takes no argument.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "conversion_arguments.h"
#include "text/code_pages.h"
#include "kernel/platform_call.h"
#include "platform/wide_runtime.h"

namespace {

using namespace pelmora::emu::runtime;

constexpr size_t wsprintfLimit = 1024;  // characters, terminator included

// One parsed conversion. A precision of -1 means none was given, which differs from 0: zero
// printed with "%d" gives "0", but with "%.0d" it gives nothing.
struct Spec {
    bool left = false, zero = false, alternate = false, plus = false, space = false;
    int width = 0;
    int precision = -1;
    Size size = Size::none;
    WCHAR conversion = 0;
};

// Walks the format once and appends to one growing string. For each '%', parse fills a Spec and
// convert prints the value. Both take from the same argument list, in the order width, precision,
// value, so reading one with the wrong type or skipping one would shift those that follow.
class Formatter {
public:
    Formatter(const WCHAR* format, Arguments& arguments) : format_(format), arguments_(arguments) {}

    std::u16string run() {
        while (*format_) {
            if (*format_ != u'%') {
                out_ += *format_++;
                continue;
            }
            ++format_;
            Spec spec;
            if (!parse(spec)) break;  // the format ends inside a conversion
            convert(spec);
        }
        // Moves the text out, so a Formatter can be run only once.
        return std::move(out_);
    }

private:
    int nextInt() { return va_arg(arguments_.list, int); }

    // Reads flags, width, precision, size and letter, in that order. "%-08.3lx" gives left and
    // zero, width 8, precision 3, Size::l and 'x'. False means the format ended before the letter;
    // run then keeps the text made so far.
    bool parse(Spec& spec) {
        for (;; ++format_) {
            const WCHAR c = *format_;
            if (c == u'-') spec.left = true;
            else if (c == u'0') spec.zero = true;
            else if (c == u'#') spec.alternate = true;
            else if (c == u'+') spec.plus = true;
            else if (c == u' ') spec.space = true;
            else break;
        }
        if (*format_ == u'*') {
            ++format_;
            spec.width = nextInt();
            // A negative width argument means left alignment: -5 becomes left with width 5.
            // INT32_MIN has no positive counterpart in an int, so it becomes INT32_MAX.
            if (spec.width < 0) {
                spec.left = true;
                spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
            }
        } else {
            spec.width = number();
        }
        if (*format_ == u'.') {
            ++format_;
            if (*format_ == u'*') {
                ++format_;
                spec.precision = nextInt();
                // A negative precision argument counts as no precision at all.
                if (spec.precision < 0) spec.precision = -1;
            } else {
                // A '.' without digits gives precision 0, since number() returns 0 when it finds
                // none.
                spec.precision = number();
            }
        }
        spec.size = readSize(format_);
        if (*format_ == 0) return false;
        spec.conversion = *format_++;
        return true;
    }

    // Gives 0 when no digit is present. Capping after each digit keeps the sum within long long
    // however many digits follow.
    int number() {
        long long value = 0;
        while (*format_ >= u'0' && *format_ <= u'9') {
            value = value * 10 + (*format_++ - u'0');
            if (value > INT32_MAX) value = INT32_MAX;
        }
        return int(value);
    }

    void convert(const Spec& spec) {
        switch (spec.conversion) {
        case u'd':
        case u'i': return signedInteger(spec);
        case u'u': return unsignedInteger(spec, 10, false);
        case u'x': return unsignedInteger(spec, 16, false);
        case u'X': return unsignedInteger(spec, 16, true);
        case u'o': return unsignedInteger(spec, 8, false);
        case u'p': return pointer(spec);
        case u'c': return character(spec, narrow(spec.size));
        // The capital letters turn the default round: plain "%C" and "%S" take narrow text, and
        // only 'l' makes it wide.
        case u'C': return character(spec, spec.size != Size::l);
        case u's': return string(spec, narrow(spec.size));
        case u'S': return string(spec, spec.size != Size::l);
        default: out_ += spec.conversion; return;  // "%%" among them
        }
    }

    // Variadic calls promote short and char to int, so a full int is taken and then cut down:
    // 0x12345 with 'h' gives 0x2345. Only ll takes 64 bits from the list.
    uint64_t takeUnsigned(Size size) {
        switch (size) {
        case Size::ll: return va_arg(arguments_.list, unsigned long long);
        case Size::h: return uint16_t(va_arg(arguments_.list, unsigned));
        case Size::hh: return uint8_t(va_arg(arguments_.list, unsigned));
        default: return va_arg(arguments_.list, unsigned);
        }
    }

    // The narrowing cast also restores the sign: 65535 with 'h' gives -1.
    int64_t takeSigned(Size size) {
        switch (size) {
        case Size::ll: return va_arg(arguments_.list, long long);
        case Size::h: return int16_t(va_arg(arguments_.list, int));
        case Size::hh: return int8_t(va_arg(arguments_.list, int));
        default: return va_arg(arguments_.list, int);
        }
    }

    // Builds the digits from the lowest up. Zero yields none from the loop, so the minimum length
    // supplies its "0", or nothing with precision 0. 255 in base 16 gives "ff", and with precision
    // 4 "00ff".
    static std::u16string digits(uint64_t value, unsigned base, bool upper, int precision) {
        const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        std::u16string text;
        while (value) {
            text.insert(text.begin(), char16_t(symbols[value % base]));
            value /= base;
        }
        const size_t least = precision < 0 ? 1 : size_t(precision);
        if (text.size() < least) text.insert(0, least - text.size(), u'0');
        return text;
    }

    void signedInteger(const Spec& spec) {
        const int64_t value = takeSigned(spec.size);
        // Negating as unsigned gives the right magnitude even for the lowest int64_t, whose
        // positive value does not fit the signed type.
        const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
        std::u16string prefix;
        if (value < 0) prefix = u"-";
        else if (spec.plus) prefix = u"+";
        else if (spec.space) prefix = u" ";
        padNumber(spec, prefix, digits(magnitude, 10, false, spec.precision));
    }

    void unsignedInteger(const Spec& spec, unsigned base, bool upper) {
        const uint64_t value = takeUnsigned(spec.size);
        std::u16string body = digits(value, base, upper, spec.precision);
        std::u16string prefix;
        // Zero gets no prefix. In octal the mark is a leading 0, added only when the precision has
        // not already put one there: 8 with "%#o" gives "010". A nonzero value has at least one
        // digit, so front() has something to read.
        if (spec.alternate && value != 0) {
            if (base == 16) prefix = upper ? u"0X" : u"0x";
            else if (base == 8 && body.front() != u'0') body.insert(body.begin(), u'0');
        }
        padNumber(spec, prefix, body);
    }

    void pointer(const Spec& spec) {
        const auto value = uint64_t(reinterpret_cast<uintptr_t>(va_arg(arguments_.list, void*)));
        // Two hex digits per byte, so 16 with 8-byte pointers; a larger precision still widens it.
        const int width = int(2 * sizeof(void*));
        padNumber(spec, u"", digits(value, 16, true, spec.precision < width ? width : spec.precision));
    }

    // Zeros go between the sign or 0x and the digits, and only without a precision.
    void padNumber(const Spec& spec, const std::u16string& prefix, const std::u16string& body) {
        // -42 gives "-00042" with "%06d" and "  -042" with "%6.3d", where the precision turns zero
        // filling off. Left alignment wins over the zero flag.
        const size_t length = prefix.size() + body.size();
        // Comparing first keeps the unsigned subtraction from wrapping when the number is wider
        // than the field.
        const size_t fill = size_t(spec.width) > length ? size_t(spec.width) - length : 0;
        if (spec.left) {
            out_ += prefix + body;
            out_.append(fill, u' ');
        } else if (spec.zero && spec.precision < 0) {
            out_ += prefix;
            out_.append(fill, u'0');
            out_ += body;
        } else {
            out_.append(fill, u' ');
            out_ += prefix + body;
        }
    }

    // Padding for characters and strings. Here the zero flag holds even with a precision: "ab"
    // with "%05s" gives "000ab". Text longer than the width is kept whole.
    void pad(const Spec& spec, std::u16string_view text) {
        const size_t fill = size_t(spec.width) > text.size() ? size_t(spec.width) - text.size() : 0;
        if (!spec.left) out_.append(fill, spec.zero ? u'0' : u' ');
        out_ += text;
        if (spec.left) out_.append(fill, u' ');
    }

    void character(const Spec& spec, bool narrow) {
        const int value = nextInt();
        if (narrow) {
            // The lone byte is decoded through the ANSI code page, as narrow strings are.
            const char byte = char(value);
            pad(spec, pelmora::emu::decodeAnsi(std::string_view(&byte, 1)));
        } else {
            // A value of 0 is appended too and counts towards the length, because the text is kept
            // with its size and not by a terminator.
            const WCHAR c = WCHAR(value);
            pad(spec, std::u16string_view(&c, 1));
        }
    }

    // A precision limits how many units are read, so such text needs no terminator within that
    // limit. For narrow text it counts bytes before decoding. A null pointer prints "(null)", cut
    // the same way: "%.3s" gives "(nu".
    void string(const Spec& spec, bool narrow) {
        const void* pointer = va_arg(arguments_.list, const void*);
        const size_t limit = spec.precision < 0 ? SIZE_MAX : size_t(spec.precision);
        if (!pointer) {
            pad(spec, std::u16string_view(u"(null)").substr(0, limit));
        } else if (narrow) {
            const char* text = static_cast<const char*>(pointer);
            // The limit is tested before the character is read, so nothing past the precision is
            // touched.
            size_t length = 0;
            while (length < limit && text[length]) ++length;
            pad(spec, pelmora::emu::decodeAnsi(std::string_view(text, length)));
        } else {
            const WCHAR* text = static_cast<const WCHAR*>(pointer);
            size_t length = 0;
            while (length < limit && text[length]) ++length;
            pad(spec, std::u16string_view(text, length));
        }
    }

    const WCHAR* format_;
    Arguments& arguments_;
    std::u16string out_;
};

// The whole text, or false when it could not be made.
bool format(const WCHAR* format, va_list list, std::u16string& text) {
    if (!format) return false;
    return pelmora::emu::kernel::platformCall(false, [&] {
        // Works on a copy, leaving the caller to end its own list.
        Arguments arguments(list);
        text = Formatter(format, arguments).run();
        return true;
    });
}

}  // namespace

// The text is made in full before the buffer is touched, so a failure stores nothing. The buffer
// must have room for the text and its terminator, at most 1024 characters together: a text of 2000
// is stored as 1023 and a terminator, and 1023 is returned.
int wvsprintfW(WCHAR* buffer, const WCHAR* formatText, va_list arguments) {
    pelmora::emu::kernel::terminationPoint();
    std::u16string text;
    if (!buffer || !format(formatText, arguments, text)) return -1;
    // Longer output is cut to the limit, terminator included.
    const size_t stored = text.size() < wsprintfLimit ? text.size() : wsprintfLimit - 1;
    std::memcpy(buffer, text.data(), stored * sizeof(WCHAR));
    buffer[stored] = 0;
    return int(stored);
}

int wsprintfW(WCHAR* buffer, const WCHAR* formatText, ...) {
    va_list arguments;
    va_start(arguments, formatText);
    const int result = wvsprintfW(buffer, formatText, arguments);
    va_end(arguments);
    return result;
}

// As the platform's: when the text fills `count` exactly it is stored without a terminator and
// its length returned; when it is longer, `count` characters are stored without a terminator
// and the result is -1.
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* formatText, va_list arguments) {
    pelmora::emu::kernel::terminationPoint();
    std::u16string text;
    // A null buffer is accepted with a count of 0; the result is then 0 for empty text and -1 for
    // longer text.
    if ((!buffer && count) || !format(formatText, arguments, text)) return -1;
    const size_t stored = text.size() < count ? text.size() : count;
    if (stored) std::memcpy(buffer, text.data(), stored * sizeof(WCHAR));
    // With a count of 3, "ab" gets its terminator and returns 2, "abc" returns 3 and "abcd"
    // returns -1, both without one. The test also keeps a null buffer from being written, since
    // its count is 0.
    if (text.size() < count) buffer[text.size()] = 0;
    return text.size() <= count && text.size() <= size_t(INT32_MAX) ? int(text.size()) : -1;
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* formatText, ...) {
    va_list arguments;
    va_start(arguments, formatText);
    const int result = _vsnwprintf(buffer, count, formatText, arguments);
    va_end(arguments);
    return result;
}
