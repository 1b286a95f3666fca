// The cursor: the arrow and the wait cursor, one shown at a time.
#include "kernel/kernel.h"
#include "kernel/platform_call.h"
#include "window_system.h"

using namespace pelmora::emu::window;
using pelmora::emu::kernel::platformCall;

PLATFORM_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    return platformCall<HCURSOR>(nullptr, [&]() -> HCURSOR {
        // Just the two system cursors, asked for with a null instance and a numeric name, are
        // found here; a name from a module falls through to the error below.
        if (!instance && IS_INTRESOURCE(name)) {
            if (name == IDC_ARROW) return arrowCursor();
            if (name == IDC_WAIT) return waitCursor();
        }
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    });
}

PLATFORM_API HCURSOR SetCursor(HCURSOR cursor) {
    return platformCall<HCURSOR>(nullptr, [&]() -> HCURSOR {
        auto& system = WindowSystem::current();
        const DWORD caller = pelmora::emu::kernel::kernel().processes().current()->id();
        std::lock_guard lock(system.mutex());
        // The old cursor goes back to the caller. Cursor and owner change under one lock, so a
        // reader that takes it never sees one without the other.
        HCURSOR previous = system.cursor();
        system.cursor() = cursor;
        system.cursorOwner() = caller;
        return previous;
    });
}

PLATFORM_API HCURSOR GetCursor(void) {
    return platformCall<HCURSOR>(nullptr, [&]() -> HCURSOR {
        auto& system = WindowSystem::current();
        std::lock_guard lock(system.mutex());
        return system.cursor();
    });
}
