#include "registry_error.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "registry_store.h"

namespace pelmora::emu::registry {

namespace {

// The caller gets only an error code, so the cause goes to standard error: once, however many
// calls fail for it (a damaged file fails every one).
void reportStoreFailure(const StoreError& error) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(error.what()).second) std::fprintf(stderr, "pelmora: %s\n", error.what());
}

kernel::ErrorTable makeTable(LONG storeFailure) {
    return kernel::ErrorTable()
        .on<RegistryError>([](const RegistryError& error) { return DWORD(error.code()); })
        .on<StoreError>([storeFailure](const StoreError& error) {
            // The lock wait also gives up when this thread is being ended: let it end here.
            kernel::terminationPoint();
            reportStoreFailure(error);
            return DWORD(storeFailure);
        })
        .on<std::bad_alloc>(ERROR_OUTOFMEMORY);
}
}  // namespace

const kernel::ErrorTable& registryErrors(LONG storeFailure) {
    static const kernel::ErrorTable reading = makeTable(ERROR_CANTREAD);
    static const kernel::ErrorTable writing = makeTable(ERROR_CANTWRITE);
    return storeFailure == ERROR_CANTWRITE ? writing : reading;
}

}  // namespace pelmora::emu::registry
