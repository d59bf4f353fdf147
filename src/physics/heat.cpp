// Heat decay and the folding of uses counted on the interpreter thread.
#include "physics/heat.h"

#include <mutex>

#include "physics/ssm_config.h"

void heat_decay(DictEntry* e, uint64_t elapsed, VM* vm) {
    if (e == nullptr || vm == nullptr || elapsed == 0 || (e->flags & F_FROZEN)) return;
    if (vm->ssm_config != nullptr && vm->ssm_config->L3.load(std::memory_order_relaxed) == 0) return;
    const uint64_t amount = (elapsed * vm->decay_slope.load(std::memory_order_relaxed)) >> 16;
    if (amount == 0) return;
    int64_t h = e->execution_heat.load(std::memory_order_relaxed);
    for (;;) {
        if (h == 0) return;
        // A negative heat (set by a store word) counts as less than any amount and becomes 0.
        const int64_t next = (h < 0 || amount >= static_cast<uint64_t>(h)) ? 0 : h - static_cast<int64_t>(amount);
        if (e->execution_heat.compare_exchange_weak(h, next, std::memory_order_relaxed)) return;
    }
}

void heat_touch_slow(VM* vm, DictEntry* e) {
    // The requester raises the flag before it moves the tick (release): reading the tick again
    // with acquire makes the flag visible to a dispatch that found the tick moved.
    const uint64_t now = vm->heartbeat_ticks.load(std::memory_order_acquire);
    if (vm_stop_requested(vm)) [[unlikely]] {
        vm->abort_requested = 1;
        return;
    }
    const int64_t uses = e->heat_pending + heat_ttl_uses(e);
    if (uses != 0) {
        e->execution_heat.fetch_add(uses, std::memory_order_relaxed);
        e->heat_pending = 0;
        e->ttl_mark = e->acl_ttl;
    }
    heat_decay(e, now - e->last_decay_tick.load(std::memory_order_relaxed), vm);
    e->last_decay_tick.store(now, std::memory_order_relaxed);
}

void decay_sweep(VM* vm) {
    if (vm == nullptr || vm->dict_lock == nullptr) return;
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    const uint64_t now = vm->heartbeat_ticks.load(std::memory_order_acquire);
    // Entries brought up to a tick moved by a stop request would let the interpreter's dispatches
    // of them pass the compare that is meant to find the request; they are decayed once it is
    // withdrawn. Reading the tick first (acquire) makes the flag of the request that moved it
    // visible here.
    if (vm_stop_requested(vm)) return;
    DictEntry* e = nullptr;
    // A cursor whose word was forgotten has no entry any more; the sweep then starts over.
    if (vm->decay_sweep_cursor < kMaxWordIds) e = vm->word_by_id[vm->decay_sweep_cursor];
    if (e == nullptr) e = vm->latest;
    for (int visited = 0; e != nullptr && visited < kDecaySweepBatch; ++visited) {
        // heat_pending is left alone: it belongs to the interpreter thread, whose uses simply
        // arrive after this decay.
        heat_decay(e, now - e->last_decay_tick.load(std::memory_order_relaxed), vm);
        e->last_decay_tick.store(now, std::memory_order_relaxed);
        e = e->link;
    }
    vm->decay_sweep_cursor = e != nullptr ? e->word_id : kNoWordId;
}
