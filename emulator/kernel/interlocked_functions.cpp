/*
 * Exchange and compare-exchange on shared values through the compiler's atomic builtins; each
 * function returns the old value.
 */
#include "platform/kernel.h"

// Sequentially consistent, as the platform's interlocked operations are full barriers.
PLATFORM_API LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PLATFORM_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange,
                                             LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    // The old value either way: if 5 was expected but 7 found, the builtin stored 7 here.
    return comparand;
}

PLATFORM_API PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
