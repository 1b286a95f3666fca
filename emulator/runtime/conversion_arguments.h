// What the formatter and the scanner share: the caller's variable arguments, and a
// conversion's size prefix, read the same way by both after the device's 32-bit data model.
#pragma once

#include <cstdarg>

#include "platform/base.h"

namespace pelmora::emu::runtime {

// A copy of the caller's va_list that can be passed on by reference and is always ended.
struct Arguments {
    explicit Arguments(va_list source) { va_copy(list, source); }
    ~Arguments() { va_end(list); }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    va_list list;
};

enum class Size { none, hh, h, l, ll };

// Reads the size prefix at `format`, if any, and moves past it: hh and h narrow to 8 and 16
// bits; l, w and I32 are 32 bits, as no prefix is; ll and I64 are 64.
inline Size readSize(const WCHAR*& format) {
    if (format[0] == u'h' && format[1] == u'h') return format += 2, Size::hh;
    if (format[0] == u'h') return ++format, Size::h;
    if (format[0] == u'l' && format[1] == u'l') return format += 2, Size::ll;
    if (format[0] == u'l' || format[0] == u'w') return ++format, Size::l;
    if (format[0] == u'I' && format[1] == u'6' && format[2] == u'4') return format += 3, Size::ll;
    if (format[0] == u'I' && format[1] == u'3' && format[2] == u'2') return format += 3, Size::l;
    return Size::none;
}

// Whether h or hh asks for narrow text in place of wide.
inline bool narrow(Size size) { return size == Size::h || size == Size::hh; }

}  // namespace pelmora::emu::runtime
