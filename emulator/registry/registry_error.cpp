#include "registry_error.h"

#include <cstdio>
#include <new>

#include "registry_store.h"

namespace pelmora::emu::registry {

namespace {
kernel::ErrorTable makeTable(LONG storeFailure) {
    return kernel::ErrorTable()
        .on<RegistryError>([](const RegistryError& error) { return DWORD(error.code()); })
        .on<StoreError>([storeFailure](const StoreError& error) {
            // The lock wait also gives up when this thread is being ended: let it end here.
            kernel::terminationPoint();
            std::fprintf(stderr, "pelmora: %s\n", error.what());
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
