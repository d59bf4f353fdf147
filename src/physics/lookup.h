// Heat-aware lookup: the heat percentiles of the newest words, the search buckets ordered by heat,
// and the choice between the naive and the heat-aware lookup strategy.
#pragma once
#include <cstdint>

#include "physics/heat.h"

// How a heat is read: heat_get on the interpreter thread (every use so far), heat_shared on
// any thread (the uses folded in so far).
using HeatReader = int64_t (*)(const DictEntry*);

constexpr int kPercentileWords = 1024;  // newest entries whose heats the percentiles are taken from

struct HeatPercentiles {
    int64_t p25;
    int64_t p50;
    int64_t p75;
};

// Sorts the n heats ascending and picks the 25th, 50th and 75th percentile; all zero when n is 0.
HeatPercentiles heat_percentiles_of(int64_t* heats, int n);
// Takes the heats of the newest kPercentileWords entries under dict_lock and stores their
// percentiles in heat_p25/p50/p75 (zeros for an empty dictionary). Logs them at DEBUG.
void heat_percentiles_update(VM* vm, HeatReader read = heat_get);

// Orders every bucket hottest first. A bucket that counts more entries than it has room for is
// left as it is (WARN); one whose temporary copy cannot be allocated is left silently. The caller
// holds dict_lock.
void buckets_sort_by_heat(DictBuckets* b, HeatReader read = heat_get);
// buckets_sort_by_heat under dict_lock; records when it ran in last_reorg_ns and logs how long it
// took at DEBUG. Search results do not depend on bucket order.
void dict_reorganize_buckets_by_heat(VM* vm, HeatReader read = heat_get);

// Refreshes the percentiles and the bucket order, then sets lookup_strategy from the diversity of
// the rolling window's current snapshot (published first when stale): heat-aware above 70. Safe on
// the heartbeat thread.
void lookup_strategy_decide(VM* vm);
