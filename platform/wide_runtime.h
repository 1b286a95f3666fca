// The wide-character C runtime on WCHAR (UTF-16) strings, and code page conversion.
// C++ linkage: these overload the host's wchar_t functions of the same names.
#pragma once

#include <cstdarg>

#include "base.h"

PLATFORM_CXX_API size_t wcslen(const WCHAR* text);
PLATFORM_CXX_API WCHAR* wcscpy(WCHAR* destination, const WCHAR* source);
PLATFORM_CXX_API WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, size_t count);
PLATFORM_CXX_API WCHAR* wcscat(WCHAR* destination, const WCHAR* source);
PLATFORM_CXX_API int wcscmp(const WCHAR* a, const WCHAR* b);
PLATFORM_CXX_API int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
PLATFORM_CXX_API int _wcsicmp(const WCHAR* a, const WCHAR* b);
PLATFORM_CXX_API int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
PLATFORM_CXX_API WCHAR* wcschr(WCHAR* text, WCHAR c);
PLATFORM_CXX_API const WCHAR* wcschr(const WCHAR* text, WCHAR c);
PLATFORM_CXX_API const WCHAR* wcsstr(const WCHAR* text, const WCHAR* part);

// Formatting as the platform's wsprintfW: %s and %ls take WCHAR strings, %hs and %S narrow
// ones (ANSI code page); %c (WCHAR; %hc and %C narrow), %d, %i, %u, %x, %X, %o, %p, %%; flags
// '-', '0', '#', '+', ' '; width and precision (also '*'); size prefixes h, l, ll, I64, where
// l is 32 bits as on the device. A null string prints "(null)". The output is written with its
// terminator; the result is the number of characters without it, or -1 for a null buffer or
// format. wsprintfW stores at most 1024 characters including the terminator, as the platform's:
// longer output is cut to 1023 and 1023 returned.
PLATFORM_CXX_API int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);
PLATFORM_CXX_API int wvsprintfW(WCHAR* buffer, const WCHAR* format, va_list arguments);
// Bounded form, as the platform's: shorter than `count`, the text is stored with its terminator
// and its length returned; exactly `count` long, it is stored WITHOUT a terminator and its length
// returned; longer, `count` characters are stored without a terminator and -1 is returned.
PLATFORM_CXX_API int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
PLATFORM_CXX_API int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list arguments);

// Scanning: %d, %i, %u, %x, %X, %o, %I64x, %I64d, %I64u, %s (WCHAR, stops at white space), %c,
// %[...], %n, width and assignment suppression '*', white space matching any run of white
// space, and literal characters. Numbers too long for their type keep the low bits (they wrap).
// Returns the number of fields assigned, or -1 (EOF) when input ended before the first
// conversion.
PLATFORM_CXX_API int swscanf(const WCHAR* input, const WCHAR* format, ...);
PLATFORM_CXX_API int vswscanf(const WCHAR* input, const WCHAR* format, va_list arguments);

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u

#define WC_DISCARDNS 0x0010u
#define WC_SEPCHARS 0x0020u
#define WC_DEFAULTCHAR 0x0040u
#define WC_ERR_INVALID_CHARS 0x0080u
#define WC_COMPOSITECHECK 0x0200u
#define WC_NO_BEST_FIT_CHARS 0x0400u

#define MB_PRECOMPOSED 0x0001u
#define MB_COMPOSITE 0x0002u
#define MB_USEGLYPHCHARS 0x0004u
#define MB_ERR_INVALID_CHARS 0x0008u

// Count -1 means a NUL-terminated input, terminator converted and counted. An output size of 0
// asks for the size needed. Output too small: 0 and ERROR_INSUFFICIENT_BUFFER, buffer untouched.
// Characters the page lacks become the default character ('?' unless given) and set
// *usedDefaultChar; no best-fit mapping is made. For CP_UTF8 defaultChar and usedDefaultChar must
// be null, an unpaired surrogate becomes U+FFFD (fails with WC_ERR_INVALID_CHARS), and each
// malformed UTF-8 sequence becomes one U+FFFD (fails with MB_ERR_INVALID_CHARS,
// ERROR_NO_UNICODE_TRANSLATION).

PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideChars,
                                     LPSTR narrow, int narrowBytes, LPCSTR defaultChar,
                                     LPBOOL usedDefaultChar);
PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowBytes,
                                     LPWSTR wide, int wideChars);
