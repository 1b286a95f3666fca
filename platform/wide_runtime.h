// The wide-character C runtime on WCHAR (UTF-16) strings, and code page conversion.
// C++ linkage: these overload the host's wchar_t functions of the same names.
#pragma once

#include <cstdarg>

#include "base.h"

size_t wcslen(const WCHAR* text);
WCHAR* wcscpy(WCHAR* destination, const WCHAR* source);
WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, size_t count);
WCHAR* wcscat(WCHAR* destination, const WCHAR* source);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
WCHAR* wcschr(WCHAR* text, WCHAR c);
const WCHAR* wcschr(const WCHAR* text, WCHAR c);
const WCHAR* wcsstr(const WCHAR* text, const WCHAR* part);

// Formatting as the platform's wsprintfW: %s and %ls take WCHAR strings, %hs and %S narrow
// ones; %c, %d, %i, %u, %x, %X, %p; flags '-', '0', '#'; width and precision (also '*');
// size prefixes h, l, ll, I64. The output is written with its terminator; the result is the
// number of characters without it. wsprintfW writes at most 1024 characters, as the platform's.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);
int wvsprintfW(WCHAR* buffer, const WCHAR* format, va_list arguments);
// Bounded form: writes at most `count` characters including the terminator; returns the
// length written, or -1 when the output was cut.
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list arguments);

// Scanning: %d, %i, %u, %x, %X, %I64x, %I64d, %s (WCHAR, stops at white space), %c, %[...],
// %n, width and assignment suppression '*', and literal characters. Returns the number of
// fields assigned, or -1 (EOF) when input ended before the first conversion.
int swscanf(const WCHAR* input, const WCHAR* format, ...);
int vswscanf(const WCHAR* input, const WCHAR* format, va_list arguments);

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u

PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideChars,
                                     LPSTR narrow, int narrowBytes, LPCSTR defaultChar,
                                     LPBOOL usedDefaultChar);
PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowBytes,
                                     LPWSTR wide, int wideChars);
