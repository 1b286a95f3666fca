// The kernel object behind a Winsock socket of the Bluetooth family (RFCOMM, stream).
#pragma once

#include "kernel/handle_table.h"

namespace pelmora::emu::bluetooth {

class RfcommSocket : public kernel::KernelObject {};

}  // namespace pelmora::emu::bluetooth
