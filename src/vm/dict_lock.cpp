/*
 * Slow path of DictLock::lock: spin on try_lock with a pause, then yield between rounds.
 */
#include "vm/dict_lock.h"

#include <sched.h>

void DictLock::lock_contended() noexcept {
    for (;;) {
        for (int spin = 0; spin < 128; ++spin) {
            if (try_lock()) return;
#if defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        }
        sched_yield();
    }
}
