// Execution heat: how often a word is used, decayed with heartbeat time.
//
// Counting a use must not cost a locked instruction on every dispatch, yet no use may be lost,
// decay must never take heat below zero, a read on the interpreter thread must see every use so
// far, and the heartbeat thread may only see values some interleaving of the two threads could
// produce. So the interpreter thread counts uses in `heat_pending`, a field only it touches, and
// folds that count into the atomic `execution_heat` (one atomic add) whenever it decays the entry:
// on its first use after each heartbeat tick, which keeps the shared value at most about one tick
// behind. It also reads heat as the atomic value plus the pending count. The heartbeat thread
// decays the atomic value by compare-and-swap: it sees the pending uses a little later, as if they
// had happened after its decay, and an add never undoes a decay or is undone by one.
#pragma once
#include <atomic>
#include <cstdint>

#include "vm/dict.h"
#include "vm/vm.h"

constexpr uint64_t kInitialDecaySlope = 0x5555;  // Q48.16, one third of a unit per tick
constexpr int kDecaySweepBatch = 64;             // entries one heartbeat tick may decay

// Applies decay for `elapsed` heartbeat ticks to the atomic heat (CAS; never below zero).
// Does nothing for a frozen entry, zero ticks, or while the decay switch is off.
void heat_decay(DictEntry* e, uint64_t elapsed, VM* vm);
// One heartbeat step of decay: up to kDecaySweepBatch entries from decay_sweep_cursor (or the
// newest entry) towards older ones, then moves the cursor. Takes dict_lock. Safe on the heartbeat
// thread: touches only the atomic heat and last_decay_tick and reads the chain under the lock.
void decay_sweep(VM* vm);
// Decays an entry on the interpreter thread after folding its pending uses. Cold path of
// heat_touch.
void heat_touch_slow(VM* vm, DictEntry* e, uint64_t now);

// Counts one use without decay (the DOES> loop and the loader count this way).
inline void heat_count_use(DictEntry* e) { ++e->heat_pending; }

// The per-use update of both interpreters: decay for the ticks since the entry's last decay,
// then one use. Interpreter thread only.
[[gnu::always_inline]] inline void heat_touch(VM* vm, DictEntry* e) {
    const uint64_t now = vm->heartbeat_ticks.load(std::memory_order_relaxed);
    if (e->last_decay_tick.load(std::memory_order_relaxed) != now) [[unlikely]]
        heat_touch_slow(vm, e, now);
    ++e->heat_pending;
}

// Heat as the interpreter thread sees it: every use so far.
inline int64_t heat_get(const DictEntry* e) {
    return e->execution_heat.load(std::memory_order_relaxed) + e->heat_pending;
}
// Sets the heat outright (the store words). Interpreter thread only.
inline void heat_set(DictEntry* e, int64_t value) {
    e->heat_pending = 0;
    e->execution_heat.store(value, std::memory_order_relaxed);
}
