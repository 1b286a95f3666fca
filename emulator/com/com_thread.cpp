/*
 * Gives each thread its own initialisation record, so no lock is needed to count.
 */
#include "com_thread.h"

namespace pelmora::emu::com {

namespace {
thread_local ThreadInitialisation thisThread;
}  // namespace

ThreadInitialisation& thisThreadInitialisation() { return thisThread; }

unsigned initialisationsOfThisThread() { return thisThread.count; }

}  // namespace pelmora::emu::com
