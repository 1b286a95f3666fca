// The boundary between a registry platform function and the emulator: nothing thrown inside
// crosses it; every failure becomes the function's error code.
#pragma once

#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "kernel/termination.h"
#include "registry_error.h"
#include "registry_store.h"

namespace pelmora::emu::registry {

// The caller gets only an error code, so the cause goes to standard error: once, however many
// calls fail for it (a damaged file fails every one).
inline void reportStoreFailure(const StoreError& error) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(error.what()).second) std::fprintf(stderr, "pelmora: %s\n", error.what());
}

// `storeFailure` is the code for a failure of the registry file itself: ERROR_CANTREAD for the
// functions that only read, ERROR_CANTWRITE for those that write.
template <class Body>
LONG registryCall(LONG storeFailure, Body&& body) {
    kernel::terminationPoint();
    try {
        return body();
    } catch (const RegistryError& error) {
        return error.code();
    } catch (const StoreError& error) {
        // The lock wait also gives up when this thread is being ended: let it end here.
        kernel::terminationPoint();
        reportStoreFailure(error);
        return storeFailure;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    } catch (...) {
        return ERROR_GEN_FAILURE;
    }
}

}  // namespace pelmora::emu::registry
