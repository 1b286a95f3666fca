// Functions of the platform's libraries found at run time by name or ordinal.
#pragma once

#include "platform/kernel.h"

// The export `name` of `library` as the function type `Function`; null when it is missing.
// Through void(*)(), the one function type every other converts to without complaint.
template <class Function>
Function findFunction(HMODULE library, LPCWSTR name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddressW(library, name)));
}
