// The boundary of the functions of btdrt.dll and bthutil.dll: they answer with error codes,
// and whatever else stops them counts as the stack not running.
#pragma once

#include "bluetooth_stack.h"
#include "kernel/platform_call.h"

namespace pelmora::emu::bluetooth {

const kernel::ErrorTable& stackErrors();

// Runs `body` with the open handheld's stack; its result, or the code of its failure.
template <class Body>
PELMORA_BOUNDARY int stackCall(Body&& body,
                               const std::source_location& where = std::source_location::current()) {
    return kernel::codeCall<int>(
        stackErrors(), [&]() -> int { return body(BluetoothStack::current()); }, where);
}

}  // namespace pelmora::emu::bluetooth
