/*
 * Turns a captured exception into an error code by rethrowing it in stages, so that its dynamic
 * type picks the catch clause.
 */
#include "platform_call.h"

#include <new>

namespace pelmora::emu::kernel {

DWORD ErrorTable::codeFor(const std::exception_ptr& thrown) const {
    try {
        std::rethrow_exception(thrown);
    } catch (const PlatformError& error) {
        return error.code();
    } catch (const NoHandheldError&) {
        return ERROR_NOT_READY;
    } catch (...) {
    }
    // Rows run before the std::bad_alloc check below, so a table's own row for it takes
    // precedence.
    for (const auto& row : rows_)
        if (auto code = row(thrown)) return *code;
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return fallback_;
    }
}

const ErrorTable& ErrorTable::plain() {
    static const ErrorTable table;
    return table;
}

}  // namespace pelmora::emu::kernel
