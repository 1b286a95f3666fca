// COM initialisation of the calling thread: CoInitializeEx counts up, CoUninitialize down.
#pragma once

#include "platform/com.h"

namespace pelmora::emu::com {

struct ThreadInitialisation {
    unsigned count = 0;  // successful CoInitializeEx calls not yet undone
    DWORD model = COINIT_MULTITHREADED;
};

// The calling thread's own.
ThreadInitialisation& thisThreadInitialisation();

// Successful CoInitializeEx calls of this thread not yet undone.
unsigned initialisationsOfThisThread();

}  // namespace pelmora::emu::com
