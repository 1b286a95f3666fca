// WideCharToMultiByte and MultiByteToWideChar on the emulator's code pages.
#include <cstring>
#include <string>

#include "text/code_pages.h"
#include "kernel/platform_call.h"
#include "platform/wide_runtime.h"

using pelmora::emu::codePage;

namespace {

constexpr DWORD wideFlagsOfPages =
    WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;
constexpr DWORD narrowFlagsOfPages = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;

int fail(DWORD error) {
    SetLastError(error);
    return 0;
}

}  // namespace

PLATFORM_API int WideCharToMultiByte(UINT codePageNumber, DWORD flags, LPCWSTR wide, int wideChars,
                                     LPSTR narrow, int narrowBytes, LPCSTR defaultChar,
                                     LPBOOL usedDefaultChar) {
    return pelmora::emu::kernel::platformCall<int>(0, [&]() -> int {
        // A length of -1 stands for null-terminated text; 0 and other negative lengths are
        // refused. A null output buffer is accepted only with a size of 0.
        if (!wide || wideChars == 0 || wideChars < -1 || narrowBytes < 0 || (narrowBytes > 0 && !narrow))
            return fail(ERROR_INVALID_PARAMETER);
        const auto page = codePage(codePageNumber);
        if (!page) return fail(ERROR_INVALID_PARAMETER);
        if (page->isUtf8()) {
            // For UTF-8 neither a default character nor the used-default flag may be asked for;
            // passing either pointer fails before the flags are looked at.
            if (defaultChar || usedDefaultChar) return fail(ERROR_INVALID_PARAMETER);
            if (flags & ~DWORD(WC_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
        } else if (flags & ~wideFlagsOfPages) {
            return fail(ERROR_INVALID_FLAGS);
        }

        // With -1 the terminator is counted and encoded as well: "ab" has length 3. With an
        // explicit length no terminator is added to the output.
        const size_t length = wideChars == -1 ? wcslen(wide) + 1 : size_t(wideChars);
        bool usedDefault = false, invalid = false;
        const std::string bytes =
            page->encode(std::u16string_view(wide, length),
                         defaultChar ? std::string_view(defaultChar, 1) : page->defaultChar(),
                         usedDefault, invalid);
        if (invalid && (flags & WC_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
        if (bytes.size() > size_t(INT32_MAX)) return fail(ERROR_INVALID_PARAMETER);
        // A size of 0 only asks how many bytes are needed. Otherwise the whole result must fit: 5
        // bytes for a buffer of 4 store nothing and fail.
        if (narrowBytes != 0) {
            if (bytes.size() > size_t(narrowBytes)) return fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(narrow, bytes.data(), bytes.size());
        }
        // Set only on success, so a failed call leaves the caller's flag as it was.
        if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
        return int(bytes.size());
    });
}

PLATFORM_API int MultiByteToWideChar(UINT codePageNumber, DWORD flags, LPCSTR narrow, int narrowBytes,
                                     LPWSTR wide, int wideChars) {
    return pelmora::emu::kernel::platformCall<int>(0, [&]() -> int {
        if (!narrow || narrowBytes == 0 || narrowBytes < -1 || wideChars < 0 || (wideChars > 0 && !wide))
            return fail(ERROR_INVALID_PARAMETER);
        const auto page = codePage(codePageNumber);
        if (!page) return fail(ERROR_INVALID_PARAMETER);
        // UTF-8 takes just the flag for invalid input; other pages take more, but not
        // MB_PRECOMPOSED and MB_COMPOSITE together.
        if (page->isUtf8()) {
            if (flags & ~DWORD(MB_ERR_INVALID_CHARS)) return fail(ERROR_INVALID_FLAGS);
        } else if ((flags & ~narrowFlagsOfPages) ||
                   ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) {
            return fail(ERROR_INVALID_FLAGS);
        }

        const size_t length = narrowBytes == -1 ? std::strlen(narrow) + 1 : size_t(narrowBytes);
        bool invalid = false;
        const std::u16string text = page->decode(std::string_view(narrow, length), invalid);
        // Without the flag, invalid input does not fail the call, and whatever decode made of it
        // is returned.
        if (invalid && (flags & MB_ERR_INVALID_CHARS)) return fail(ERROR_NO_UNICODE_TRANSLATION);
        if (text.size() > size_t(INT32_MAX)) return fail(ERROR_INVALID_PARAMETER);
        if (wideChars != 0) {
            // The buffer size counts characters, while the copy below needs bytes.
            if (text.size() > size_t(wideChars)) return fail(ERROR_INSUFFICIENT_BUFFER);
            std::memcpy(wide, text.data(), text.size() * sizeof(WCHAR));
        }
        return int(text.size());
    });
}
