// Lifetime of the per-word transition records and of the buffers they own.
#include "physics/transitions.h"

#include <cstring>

#include "vm/alloc.h"

namespace {

// 1024 counts of 8 bytes, 8192 bytes. Allocation and release both use this size, so they must stay
// in step.
constexpr uint64_t kSuccessorCountBytes = kTransitionSuccessorIds * sizeof(uint64_t);

// Nulls each pointer after releasing it, so a later transitions_successor_counts obtains fresh
// zeroed counts.
void release_owned_buffers(TransitionMetrics* t) {
    mem_release(t->successor_counts, kSuccessorCountBytes);
    t->successor_counts = nullptr;
    mem_release(t->aux_buffer, t->aux_bytes);
    t->aux_buffer = nullptr;
    t->aux_bytes = 0;
}

}  // namespace

TransitionMetrics* transitions_create() {
    auto* t = static_cast<TransitionMetrics*>(mem_alloc_zeroed(sizeof(TransitionMetrics)));
    if (t == nullptr) return nullptr;
    t->recent_successors = static_cast<uint32_t*>(mem_alloc_zeroed(kTransitionRecentSlots * sizeof(uint32_t)));
    // A failed list allocation leaves capacity 0, so destroy releases 0 bytes and reset skips the
    // zeroing.
    t->recent_capacity = t->recent_successors != nullptr ? kTransitionRecentSlots : 0;
    return t;
}

void transitions_destroy(TransitionMetrics* t) {
    if (t == nullptr) return;
    release_owned_buffers(t);
    // The size comes from recent_capacity, matching creation: 8 slots × 4 bytes = 32 bytes.
    mem_release(t->recent_successors, static_cast<uint64_t>(t->recent_capacity) * sizeof(uint32_t));
    mem_release(t, sizeof(TransitionMetrics));
}

// t must be non-null: unlike destroy, there is no null check.
void transitions_reset(TransitionMetrics* t) {
    release_owned_buffers(t);
    t->transitions_observed = 0;
    t->prefetch_attempts = 0;
    t->prefetch_hits = 0;
    t->prefetch_misses = 0;
    t->latency_saved = 0;
    t->misprediction_cost = 0;
    t->most_likely_probability = 0;
    t->most_likely_next_id = 0;
    if (t->recent_successors != nullptr) {
        std::memset(t->recent_successors, 0, static_cast<size_t>(t->recent_capacity) * sizeof(uint32_t));
        t->recent_count = 0;
    }
}

uint64_t* transitions_successor_counts(TransitionMetrics* t) {
    // Allocated lazily. If the allocation fails, the pointer stays null and the next call tries
    // again.
    if (t->successor_counts == nullptr)
        t->successor_counts = static_cast<uint64_t*>(mem_alloc_zeroed(kSuccessorCountBytes));
    return t->successor_counts;
}
