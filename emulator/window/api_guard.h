// Platform functions of the window system turn every emulator error into the platform's
// failure result; only the unwinding of a terminated thread passes through.
#pragma once

#include <exception>
#include <utility>

#include "kernel/termination.h"
#include "platform/base.h"

namespace pelmora::emu::window {

template <class Result, class Body>
Result guarded(Result failure, Body&& body) {
    kernel::terminationPoint();
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception&) {
        SetLastError(ERROR_GEN_FAILURE);
        return failure;
    }
}

}  // namespace pelmora::emu::window
