/*
 * Defines the one counter that the inline LocalBlocks functions share.
 */
#include "local_blocks.h"

namespace pelmora::emu::kernel {

std::atomic<long> LocalBlocks::live_{0};

}  // namespace pelmora::emu::kernel
