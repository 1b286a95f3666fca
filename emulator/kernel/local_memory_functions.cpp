#include <cstdlib>
#include <cstring>

#include "kernel/local_blocks.h"
#include "kernel/platform_call.h"
#include "platform/kernel.h"

// Blocks handed to callers (protected data, strings) that they give back with LocalFree.
PLATFORM_API HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    if (auto fault = PELMORA_PLANNED_FAULT()) {
        SetLastError(*fault);
        return nullptr;
    }
    void* memory = std::malloc(bytes ? bytes : 1);
    if (!memory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pelmora::emu::kernel::LocalBlocks::allocated();
    if (flags & LMEM_ZEROINIT) std::memset(memory, 0, bytes ? bytes : 1);
    return memory;
}

// NULL on success, as the platform's.
PLATFORM_API HLOCAL LocalFree(HLOCAL memory) {
    if (memory) pelmora::emu::kernel::LocalBlocks::freed();
    std::free(memory);
    return nullptr;
}
