#include <cstdlib>
#include <cstring>

#include "platform/kernel.h"

// Blocks handed to callers (protected data, strings) that they give back with LocalFree.
PLATFORM_API HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & LMEM_ZEROINIT) std::memset(memory, 0, bytes ? bytes : 1);
    return memory;
}

// NULL on success, as the platform's.
PLATFORM_API HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
