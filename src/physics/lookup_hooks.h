// What the core's search and dictionary changes call in the heat-aware lookup: the hot-words
// cache probe around a bucket walk, the removal of cached entries a dictionary change makes stale,
// and the cache's creation and release. While the cache is off, a search pays for reading the
// cache pointer and the switch, and reads no clock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "physics/hot_cache.h"
#include "time_source.h"
#include "vm/dict.h"
#include "vm/vm.h"

// vm_init, once the word set is registered: creates the cache (disabled), then takes the first
// heat percentiles. A failed allocation logs "vm_init: hotwords cache alloc failed" and sets
// vm->error; the VM then runs without a cache.
void lookup_vm_init(VM* vm);
// vm_teardown: releases the cache.
void lookup_vm_teardown(VM* vm);

inline uint64_t lookup_clock_ns() {
    const TimeSource* ts = time_source();
    return ts->monotonic_ns != nullptr ? ts->monotonic_ns() : 0;
}

// The cache a search must go through, or null while there is none or it is switched off.
[[gnu::always_inline]] inline HotWordsCache* lookup_cache_on(const VM* vm) {
    HotWordsCache* c = vm->hotwords_cache;
    return c != nullptr && c->cache_enabled.load(std::memory_order_relaxed) != 0 ? c : nullptr;
}

// A search through the enabled cache c: the probe, then on a miss the caller's bucket walk
// (walk() returns what it found), with the statistics, time samples and promotion that go with
// each outcome. The caller holds dict_lock and has found the name's bucket non-empty.
template <class Walk>
[[gnu::always_inline]] inline DictEntry* lookup_through_cache(HotWordsCache* c, const char* name, size_t len,
                                                              const Walk& walk) {
    const uint64_t t0 = lookup_clock_ns();
    if (DictEntry* hit = cache_probe(c, name, len)) {
        cache_sample_cache_time(c, static_cast<int64_t>(lookup_clock_ns() - t0));
        return hit;
    }
    DictEntry* found = walk();
    const int64_t dt = found != nullptr ? static_cast<int64_t>(lookup_clock_ns() - t0) : 0;  // a miss takes no sample
    cache_after_bucket_search(c, found, dt);
    return found;
}

// A new entry named (name, len) was linked: cached entries of that name would shadow it. The caller
// holds dict_lock.
[[gnu::always_inline]] inline void lookup_forget_name(VM* vm, const char* name, size_t len) {
    HotWordsCache* c = vm->hotwords_cache;
    if (c != nullptr && c->count != 0) [[unlikely]]
        cache_forget_name(c, name, len);
}

// Every entry newer than keep is about to be released. The caller holds dict_lock.
[[gnu::always_inline]] inline void lookup_forget_above(VM* vm, const DictEntry* keep) {
    HotWordsCache* c = vm->hotwords_cache;
    if (c != nullptr && c->count != 0) cache_forget_entries_above(c, keep);
}
