// COM initialisation of the calling thread: CoInitializeEx counts up, CoUninitialize down.
#pragma once

#include "platform/base.h"

namespace pelmora::emu::com {

// Successful CoInitializeEx calls of this thread not yet undone.
unsigned initialisationsOfThisThread();

}  // namespace pelmora::emu::com
