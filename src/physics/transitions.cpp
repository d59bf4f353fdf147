// Lifetime of the per-word transition records.
#include "physics/transitions.h"

#include "vm/alloc.h"

TransitionMetrics* transitions_create() {
    auto* t = static_cast<TransitionMetrics*>(mem_alloc_zeroed(sizeof(TransitionMetrics)));
    if (t == nullptr) return nullptr;
    t->successor_ids = static_cast<uint32_t*>(mem_alloc_zeroed(kTransitionInitialSlots * sizeof(uint32_t)));
    t->successor_counts = static_cast<uint64_t*>(mem_alloc_zeroed(kTransitionInitialSlots * sizeof(uint64_t)));
    if (t->successor_ids == nullptr || t->successor_counts == nullptr) {
        mem_release(t->successor_ids, kTransitionInitialSlots * sizeof(uint32_t));
        mem_release(t->successor_counts, kTransitionInitialSlots * sizeof(uint64_t));
        t->successor_ids = nullptr;
        t->successor_counts = nullptr;
        t->successor_capacity = 0;
    } else {
        t->successor_capacity = kTransitionInitialSlots;
    }
    return t;
}

void transitions_destroy(TransitionMetrics* t) {
    if (t == nullptr) return;
    mem_release(t->successor_ids, t->successor_capacity * sizeof(uint32_t));
    mem_release(t->successor_counts, t->successor_capacity * sizeof(uint64_t));
    mem_release(t, sizeof(TransitionMetrics));
}
