// swscanf. Numbers accumulate without overflow checks and keep the low bits of the target
// type, as the device's runtime does: "%x" of "123456789" stores 0x23456789. Size prefixes
// follow the device's 32-bit data model as in the formatter; h before s, c or [ stores narrow
// text in the ANSI code page.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "conversion_arguments.h"
#include "text/code_pages.h"
#include "kernel/platform_call.h"
#include "platform/wide_runtime.h"

namespace {

using namespace pelmora::emu::runtime;

bool isSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// 99 is above every base used here, so one comparison with the base ends a number at a foreign
// character or at the terminator.
int digitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 99;
}

// The characters of a %[...] set.
class ScanSet {
public:
    // Reads the set from just after '['; false when the format ends before its ']'.
    bool parse(const WCHAR*& format) {
        if (*format == u'^') negated_ = true, ++format;
        const WCHAR* start = format;
        // A ']' directly after '[' or '^' belongs to the set instead of closing it: "[]a]" holds
        // ']' and 'a'.
        for (; *format && (*format != u']' || format == start); ++format) {
            // A '-' makes a range only between two characters; first or last in the set it stands
            // for itself. Ends given backwards are swapped, so "z-a" equals "a-z".
            if (format[1] == u'-' && format[2] && format[2] != u']') {
                WCHAR low = format[0], high = format[2];
                if (low > high) std::swap(low, high);
                ranges_.push_back({low, high});
                format += 2;
            } else {
                ranges_.push_back({*format, *format});
            }
        }
        if (*format != u']') return false;
        ++format;
        return true;
    }

    bool contains(WCHAR c) const {
        bool found = false;
        for (const auto& range : ranges_) found = found || (c >= range.low && c <= range.high);
        return found != negated_;
    }

private:
    struct Range {
        WCHAR low, high;
    };
    std::vector<Range> ranges_;
    bool negated_ = false;
};

// Moves through format and input side by side, and stores each result through the next pointer in
// the argument list. The scan stops at the first item that does not match; what was stored before
// stays, and the return value counts it.
class Scanner {
public:
    Scanner(const WCHAR* input, const WCHAR* format, Arguments& arguments)
        : input_(input), start_(input), format_(format), arguments_(arguments) {}

    int run() {
        while (*format_) {
            // White space in the format matches any amount in the input, including none.
            if (isSpace(*format_)) {
                while (isSpace(*format_)) ++format_;
                skipSpace();
                continue;
            }
            if (*format_ != u'%' || format_[1] == u'%') {
                if (*format_ == u'%') {
                    // "%%" stands for one '%'. Stepping past the first leaves the second to be
                    // compared as plain text below, after white space in the input is skipped.
                    ++format_;
                    skipSpace();
                }
                if (*input_ == 0) return inputFailure();
                if (*input_ != *format_) return assigned_;
                ++input_, ++format_;
                continue;
            }
            ++format_;
            const Outcome outcome = conversion();
            if (outcome == Outcome::inputEnded) return inputFailure();
            if (outcome == Outcome::mismatch) return assigned_;
        }
        return assigned_;
    }

private:
    enum class Outcome { converted, mismatch, inputEnded };

    // -1 is only for input that ends before anything was converted. A suppressed conversion counts
    // as one: "%*d %d" on "5" gives 0.
    int inputFailure() const { return converted_ ? assigned_ : -1; }

    void skipSpace() {
        while (isSpace(*input_)) ++input_;
    }

    Outcome conversion() {
        bool suppress = false;
        if (*format_ == u'*') suppress = true, ++format_;
        size_t width = 0;
        while (*format_ >= u'0' && *format_ <= u'9') width = width * 10 + size_t(*format_++ - u'0');
        const Size size = readSize(format_);

        const WCHAR kind = *format_;
        // A format that ends inside a conversion stops the scan with the count reached so far.
        if (kind == 0) return Outcome::mismatch;
        ++format_;
        Outcome outcome;
        switch (kind) {
        case u'd': outcome = integer(10, width, size, suppress); break;
        case u'u': outcome = integer(10, width, size, suppress); break;
        case u'i': outcome = integer(0, width, size, suppress); break;
        case u'x':
        case u'X': outcome = integer(16, width, size, suppress); break;
        case u'o': outcome = integer(8, width, size, suppress); break;
        case u'n':
            // Stores how many characters have been read since the start of the input. With '*' no
            // pointer is taken.
            if (!suppress) store(size, uint64_t(input_ - start_));
            return Outcome::converted;  // reads nothing and is not counted
        case u'c':
            // Unlike 's', this keeps leading white space and adds no terminator. A width is a
            // maximum: "%3c" accepts two characters when the input ends there.
            outcome = text(width ? width : 1, size, suppress, false,
                           [](WCHAR) { return true; });
            break;
        case u's':
            skipSpace();
            // Without a width the run is bounded only by white space or the end of input, and the
            // target must hold all of it and a terminator.
            outcome = text(width ? width : SIZE_MAX, size, suppress, true,
                           [](WCHAR c) { return !isSpace(c); });
            break;
        case u'[': {
            ScanSet set;
            if (!set.parse(format_)) return Outcome::mismatch;
            // Leading white space is not skipped here, so it must be in the set to match.
            outcome = text(width ? width : SIZE_MAX, size, suppress, true,
                           [&set](WCHAR c) { return set.contains(c); });
            break;
        }
        default: return Outcome::mismatch;
        }
        if (outcome == Outcome::converted) {
            converted_ = true;
            if (!suppress) ++assigned_;
        }
        return outcome;
    }

    // Base 0 picks the base from the prefix: "0x1F" is hexadecimal, "017" octal, "17" decimal. The
    // width covers sign and prefix too: "%3x" on "0x1F" reads "0x1" and stores 1.
    Outcome integer(unsigned base, size_t width, Size size, bool suppress) {
        skipSpace();
        if (*input_ == 0) return Outcome::inputEnded;
        size_t left = width ? width : SIZE_MAX;
        bool negative = false;
        if (left && (*input_ == u'-' || *input_ == u'+')) {
            negative = *input_ == u'-';
            ++input_, --left;
        }
        bool sawDigit = false;
        if (left && *input_ == u'0' && (base == 16 || base == 0)) {
            ++input_, --left;
            // Also makes a lone "0" count as a number, its digit being already consumed here.
            sawDigit = true;  // "0x" with no digit after it reads as 0
            if (left && (*input_ == u'x' || *input_ == u'X')) {
                ++input_, --left;
                base = 16;
            } else if (base == 0) {
                base = 8;
            }
        }
        if (base == 0) base = 10;
        uint64_t value = 0;
        while (left && digitValue(*input_) < int(base)) {
            value = value * base + uint64_t(digitValue(*input_));
            ++input_, --left;
            sawDigit = true;
        }
        // A sign with nothing after it counts as ended input; a sign before another character is a
        // mismatch. Nothing is stored either way.
        if (!sawDigit) return *input_ == 0 ? Outcome::inputEnded : Outcome::mismatch;
        // Unsigned negation leaves the two's complement bits, so -5 stored in 32 bits is
        // 0xFFFFFFFB.
        if (negative) value = 0 - value;
        if (!suppress) store(size, value);
        return Outcome::converted;
    }

    // The size prefix decides how many bytes are written, so it must fit the caller's variable: 4
    // without a prefix, 1 for hh, where 300 is stored as 44.
    void store(Size size, uint64_t value) {
        void* target = va_arg(arguments_.list, void*);
        switch (size) {
        case Size::ll: *static_cast<uint64_t*>(target) = value; break;
        case Size::h: *static_cast<uint16_t*>(target) = uint16_t(value); break;
        case Size::hh: *static_cast<uint8_t*>(target) = uint8_t(value); break;
        default: *static_cast<uint32_t*>(target) = uint32_t(value); break;
        }
    }

    // Takes the longest run of accepted characters up to the width, and needs at least one. The
    // character that ends the run stays unread for the next format item.
    template <class Accept>
    Outcome text(size_t width, Size size, bool suppress, bool terminate, Accept accept) {
        if (*input_ == 0) return Outcome::inputEnded;
        const WCHAR* begin = input_;
        while (width && *input_ && accept(*input_)) ++input_, --width;
        if (input_ == begin) return Outcome::mismatch;
        // Leaves before the pointer is taken, since a suppressed item has none in the argument
        // list.
        if (suppress) return Outcome::converted;
        const std::u16string_view run(begin, size_t(input_ - begin));
        void* target = va_arg(arguments_.list, void*);
        if (narrow(size)) {
            // The encoded length may differ from the character count, so the copy and terminator
            // go by bytes.size().
            const std::string bytes = pelmora::emu::encodeAnsi(run);
            std::memcpy(target, bytes.data(), bytes.size());
            if (terminate) static_cast<char*>(target)[bytes.size()] = 0;
        } else {
            std::memcpy(target, run.data(), run.size() * sizeof(WCHAR));
            if (terminate) static_cast<WCHAR*>(target)[run.size()] = 0;
        }
        return Outcome::converted;
    }

    const WCHAR* input_;
    const WCHAR* start_;
    const WCHAR* format_;
    Arguments& arguments_;
    int assigned_ = 0;
    // Kept apart from assigned_ because suppressed conversions raise no count but still rule out
    // -1.
    bool converted_ = false;
};

}  // namespace

int vswscanf(const WCHAR* input, const WCHAR* format, va_list list) {
    pelmora::emu::kernel::terminationPoint();
    // Null input or format gives -1, the same result as input that ends too early.
    if (!input || !format) return -1;
    return pelmora::emu::kernel::platformCall(-1, [&] {
        Arguments arguments(list);
        return Scanner(input, format, arguments).run();
    });
}

int swscanf(const WCHAR* input, const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = vswscanf(input, format, arguments);
    va_end(arguments);
    return result;
}
