// Per-word transition metrics: which words follow this one, and how prefetching on that guess
// fared. One record per dictionary entry, created and released with it. This build counts
// nothing into the records, so they stay as created until something fills them.
#pragma once
#include <cstdint>

constexpr uint32_t kTransitionSuccessorIds = 1024;  // one count per stable word id
constexpr uint32_t kTransitionRecentSlots = 8;

// 112 bytes, zeroed at creation.
struct TransitionMetrics {
    uint64_t* successor_counts;        // kTransitionSuccessorIds counts by successor id; null until first use
    uint64_t transitions_observed;
    uint64_t prefetch_attempts;
    uint64_t prefetch_hits;
    uint64_t prefetch_misses;
    int64_t latency_saved;             // Q48.16 nanoseconds gained by hits
    int64_t misprediction_cost;        // Q48.16 nanoseconds lost by misses
    uint64_t most_likely_probability;  // Q48.16
    uint32_t most_likely_next_id;
    uint32_t* recent_successors;       // recent_capacity slots; null (capacity 0) when it could not be had
    uint32_t recent_count;
    uint32_t recent_capacity;
    uint8_t* aux_buffer;               // owned; aux_bytes long
    uint64_t aux_bytes;
    uint64_t reserved;
};
static_assert(sizeof(TransitionMetrics) == 112, "transition record size");

// Obtains a zeroed record with its recent-successor list; null when the record itself cannot be
// had (the list alone missing leaves capacity 0). Counted in the allocation accounting.
TransitionMetrics* transitions_create();
// Releases a record made by transitions_create with every buffer it owns; null is ignored.
void transitions_destroy(TransitionMetrics* t);
// Back to the creation state, except that the recent list keeps its slots (zeroed). Releases the
// successor counts and the auxiliary buffer.
void transitions_reset(TransitionMetrics* t);
// The successor counts, obtained (zeroed) on first use; null when they cannot be had.
uint64_t* transitions_successor_counts(TransitionMetrics* t);
