#include <cstdarg>

#include "debug_output.h"
#include "platform/kernel.h"
#include "platform/wide_runtime.h"
#include "platform_call.h"

using namespace pelmora::emu::kernel;

PLATFORM_API void NKDbgPrintfW(LPCWSTR format, ...) {
    terminationPoint();
    if (!format) return;
    platformCallVoid([&] {
        auto* handheld = pelmora::emu::Handheld::currentOrNull();
        if (!handheld) return;  // nowhere to write to
        // Formatting waits for the wide runtime; until then the format is the text.
        std::u16string_view text(format);
        handheld->get<DebugOutput>().write(text);
    });
}
