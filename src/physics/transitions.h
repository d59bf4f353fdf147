// Per-word transition metrics: which words follow this one. Created with every entry.
#pragma once
#include <cstdint>

// 112 bytes, zeroed at creation; the successor array starts with room for 8 word ids.
struct TransitionMetrics {
    uint32_t* successor_ids;
    uint64_t* successor_counts;
    uint32_t successor_capacity;
    uint32_t successor_count;
    uint64_t total_transitions;
    uint64_t self_transitions;
    uint64_t last_successor_id;
    uint64_t prediction_hits;
    uint64_t prediction_misses;
    uint64_t last_update_ns;
    uint64_t reserved[5];
};
static_assert(sizeof(TransitionMetrics) == 112, "transition record size");

constexpr uint32_t kTransitionInitialSlots = 8;

// Obtains a zeroed record with its successor arrays; null when the record itself cannot be had
// (capacity 0 when only the arrays are missing). Counted in the allocation accounting.
TransitionMetrics* transitions_create();
// Releases a record made by transitions_create; null is ignored.
void transitions_destroy(TransitionMetrics* t);
