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
//
// The access-gated inner loop already steps the entry's TTL down on every dispatch, so it counts
// its uses there instead of in heat_pending: the uses since the TTL was last set are
// ttl_mark - acl_ttl (32-bit arithmetic). The fold, heat_get and heat_set take them into account;
// every other write of the TTL goes through dict_set_ttl, which moves them to heat_pending first,
// and the outer interpreter's gate, which counts its uses by touch, moves ttl_mark with the TTL.
// The difference cannot reach 2^32: when the TTL steps past 0 the loop takes its slow path,
// which adds the ttl_mark + 1 uses to heat_pending (heat_fold_ttl_wrap).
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
// Cold path of heat_catch_up: e's last decay is not at the tick the caller saw, which a heartbeat
// tick or a stop request (vm_request_stop) moved. With a stop requested, sets abort_requested and
// leaves e behind the tick, so that its next dispatch comes back here. Otherwise folds e's pending
// uses and decays it up to the tick as it reads it now (never behind e's last decay, so a caller
// may have seen an older tick).
void heat_touch_slow(VM* vm, DictEntry* e);

// Counts one use without decay (the DOES> loop and the loader count this way).
inline void heat_count_use(DictEntry* e) { ++e->heat_pending; }

// Uses the gated inner loop has counted in e's TTL and not yet folded.
inline int64_t heat_ttl_uses(const DictEntry* e) { return static_cast<uint32_t>(e->ttl_mark - e->acl_ttl); }

// The decay half of heat_touch: decay for the ticks since the entry's last decay. The gated
// inner loop does this (in the form below) and then counts the use with its TTL step. False when
// a stop is requested (see heat_touch_slow); the compare that finds a moved tick is the only test
// on the fast path.
// No interpreter dispatches with abort_requested set, so the flag tells whether the slow path
// stopped. It is read back rather than returned: with a result in a register, the inner loop kept
// some of its stack pointers in memory across every dispatch, in case the call was made.
//
// heat_catch_up_seen is the inner loop's form: it compares with `seen`, the tick as the loop last
// read it, and the loop reads the clock again only on its slow paths (after a handler call, at a
// window event or an unrecorded word, and here). A tick then reaches the loop's words a few
// hundred dispatches late, exactly as if the heartbeat had ticked that much later; a stop request
// is found as soon. The slow path leaves seen at e's new decay tick.
[[gnu::always_inline]] inline bool heat_catch_up_seen(VM* vm, DictEntry* e, uint64_t& seen) {
    if (e->last_decay_tick.load(std::memory_order_relaxed) != seen) [[unlikely]] {
        heat_touch_slow(vm, e);
        seen = e->last_decay_tick.load(std::memory_order_relaxed);
        return vm->abort_requested == 0;
    }
    return true;
}
[[gnu::always_inline]] inline bool heat_catch_up(VM* vm, DictEntry* e) {
    uint64_t now = vm->heartbeat_ticks.load(std::memory_order_relaxed);
    return heat_catch_up_seen(vm, e, now);
}

// The per-use update of both interpreters: decay for the ticks since the entry's last decay,
// then one use. False, counting nothing, when a stop is requested. Interpreter thread only.
[[gnu::always_inline]] inline bool heat_touch(VM* vm, DictEntry* e) {
    if (!heat_catch_up(vm, e)) [[unlikely]]
        return false;
    ++e->heat_pending;
    return true;
}

// The gated loop stepped e's TTL from 0 past its bottom: ttl_mark + 1 uses were counted since
// the mark (more than the 32-bit difference can show when the mark is all ones). Moves them to
// heat_pending and puts the TTL back to 0.
inline void heat_fold_ttl_wrap(DictEntry* e) {
    e->heat_pending += static_cast<int64_t>(e->ttl_mark) + 1;
    e->acl_ttl = 0;
    e->ttl_mark = 0;
}

// Heat as the interpreter thread sees it: every use so far.
inline int64_t heat_get(const DictEntry* e) {
    return e->execution_heat.load(std::memory_order_relaxed) + e->heat_pending + heat_ttl_uses(e);
}
// Heat as any thread may read it: the uses the interpreter thread has folded in, at most about a
// heartbeat tick behind while the heartbeat runs.
inline int64_t heat_shared(const DictEntry* e) { return e->execution_heat.load(std::memory_order_relaxed); }
// Sets the heat outright (the store words). Interpreter thread only.
inline void heat_set(DictEntry* e, int64_t value) {
    e->heat_pending = 0;
    e->ttl_mark = e->acl_ttl;
    e->execution_heat.store(value, std::memory_order_relaxed);
}
