// The hot-words cache: up to kHotCacheSlots entries that the global search probes before it walks
// a bucket, filled with entries that were hot when a bucket walk found them, and the timing
// statistics of both kinds of search. Every function here runs under dict_lock, except where a
// comment says otherwise; all of them accept a null cache and then do nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "physics/records.h"

struct DictEntry;

// A zeroed, disabled cache from the counted allocator; null when the allocation fails.
HotWordsCache* cache_create();
// Releases a cache made by cache_create; null is ignored.
void cache_destroy(HotWordsCache* c);

// One probe of the filled slots in slot order: counts the lookup, and the hit when a slot holds a
// visible entry named (name, len), which it returns; null on a miss.
DictEntry* cache_probe(HotWordsCache* c, const char* name, size_t len);
// Puts e into the cache: appended (unless a slot already holds it) while slots are free, else in
// place of the slot next_victim names, which then moves on round the slots.
void cache_promote(HotWordsCache* c, DictEntry* e);
// Time samples in nanoseconds: the count, the Q48.16 sum and sum of squares, the extremes.
void cache_sample_cache_time(HotWordsCache* c, int64_t dt);
void cache_sample_bucket_time(HotWordsCache* c, int64_t dt);
// What a bucket walk after a missed probe found: a bucket hit with its time sample (which includes
// the probe) and the promotion of an entry hotter than kHotPromoteHeat, or a miss.
void cache_after_bucket_search(HotWordsCache* c, DictEntry* found, int64_t dt);

// Removes every slot holding an entry named (name, len): a new entry of that name must not be
// shadowed by an older one the cache still holds.
void cache_forget_name(HotWordsCache* c, const char* name, size_t len);
// Removes every slot holding an entry newer than keep (every slot when keep is null): the entries
// FORGET is about to release. Entries are created in create_seq order, so newer means removed.
void cache_forget_entries_above(HotWordsCache* c, const DictEntry* keep);

// Zeroes the counters, sums and sample counts and resets the extremes (minima to INT64_MAX, maxima
// to INT64_MIN); slots, count and next_victim stay. Runs on the interpreter thread without the lock.
void cache_reset_stats(HotWordsCache* c);
