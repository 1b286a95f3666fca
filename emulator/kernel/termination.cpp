#include "termination.h"
// Placeholder until the thread table lands: no thread is ever asked to end.
namespace pelmora::emu::kernel {
void terminationPoint() {}
bool terminationRequested() { return false; }
}  // namespace pelmora::emu::kernel
