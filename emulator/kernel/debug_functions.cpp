/*
 * Formats a debug message into a fixed buffer and passes exactly the characters produced to the
 * open handheld's debug output. With no handheld open the text is dropped, and a null format ends
 * the call before anything is formatted.
 */
#include <cstdarg>

#include "debug_output.h"
#include "platform/kernel.h"
#include "platform/wide_runtime.h"
#include "platform_call.h"

using namespace pelmora::emu::kernel;

PLATFORM_API void NKDbgPrintfW(LPCWSTR format, ...) {
    terminationPoint();
    if (!format) return;
    // wvsprintfW stores at most 1024 characters with the terminator.
    WCHAR text[1024];
    va_list arguments;
    va_start(arguments, format);
    const int length = wvsprintfW(text, format, arguments);
    va_end(arguments);
    if (length <= 0) return;
    platformCallVoid([&] {
        if (auto* handheld = pelmora::emu::Handheld::currentOrNull())
            handheld->get<DebugOutput>().write(std::u16string_view(text, length));
    });
}
