// The wide C runtime's string functions on WCHAR text. Comparisons are by code unit, as unsigned
// values, and give -1, 0 or 1; the case-blind ones fold A-Z only, as the runtime's C locale does,
// comparing the lower-case forms.
#include "kernel/termination.h"
#include "platform/wide_runtime.h"
#include "text/case_folding.h"

using pelmora::emu::kernel::terminationPoint;

namespace {

int sign(int difference) { return difference < 0 ? -1 : difference > 0 ? 1 : 0; }

size_t lengthOf(const WCHAR* text) {
    const WCHAR* end = text;
    while (*end) ++end;
    return size_t(end - text);
}

template <class Fold>
int compare(const WCHAR* a, const WCHAR* b, size_t count, Fold fold) {
    for (size_t i = 0; i < count; ++i) {
        const WCHAR x = fold(a[i]), y = fold(b[i]);
        if (x != y) return sign(int(x) - int(y));
        if (x == 0) return 0;
    }
    return 0;
}

WCHAR same(WCHAR c) { return c; }

}  // namespace

size_t wcslen(const WCHAR* text) {
    terminationPoint();
    return lengthOf(text);
}

WCHAR* wcscpy(WCHAR* destination, const WCHAR* source) {
    terminationPoint();
    WCHAR* out = destination;
    while ((*out++ = *source++) != 0) {
    }
    return destination;
}

// Pads with zeros up to `count`; no terminator when the source fills `count`.
WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, size_t count) {
    terminationPoint();
    size_t i = 0;
    for (; i < count && source[i]; ++i) destination[i] = source[i];
    for (; i < count; ++i) destination[i] = 0;
    return destination;
}

WCHAR* wcscat(WCHAR* destination, const WCHAR* source) {
    terminationPoint();
    WCHAR* out = destination + lengthOf(destination);
    while ((*out++ = *source++) != 0) {
    }
    return destination;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    terminationPoint();
    return compare(a, b, SIZE_MAX, same);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
    terminationPoint();
    return compare(a, b, count, same);
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    terminationPoint();
    return compare(a, b, SIZE_MAX, pelmora::emu::foldAscii);
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
    terminationPoint();
    return compare(a, b, count, pelmora::emu::foldAscii);
}

// Finds the terminator too when `c` is 0.
const WCHAR* wcschr(const WCHAR* text, WCHAR c) {
    terminationPoint();
    for (;; ++text) {
        if (*text == c) return text;
        if (*text == 0) return nullptr;
    }
}

WCHAR* wcschr(WCHAR* text, WCHAR c) {
    return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(text), c));
}

// An empty `part` is found at the start.
const WCHAR* wcsstr(const WCHAR* text, const WCHAR* part) {
    terminationPoint();
    const size_t partLength = lengthOf(part);
    if (partLength == 0) return text;
    for (; *text; ++text)
        if (compare(text, part, partLength, same) == 0) return text;
    return nullptr;
}
