// The hot-words cache's slots and statistics.
#include "physics/hot_cache.h"

#include <cstdint>
#include <new>

#include "physics/heat.h"
#include "vm/alloc.h"
#include "vm/dict.h"

namespace {

// The scale of the Q48.16 sums: a 3 ns sample adds 3 × 65536 to the sum and 9 × 65536 to the sum
// of squares.
constexpr uint64_t kQ16 = 65536;

// Pointers to one of the cache's two statistic sets (probe or bucket walk), so that sample updates
// either set with the same code.
struct TimeStats {
    uint64_t* samples;
    uint64_t* sum;
    uint64_t* square_sum;
    int64_t* min;
    int64_t* max;
};

// Sums wrap as unsigned values would; a wrapped statistic is only a wrong statistic.
void sample(const TimeStats& s, int64_t dt) {
    const auto u = static_cast<uint64_t>(dt);
    ++*s.samples;
    *s.sum += u * kQ16;
    *s.square_sum += u * u * kQ16;
    // The extremes compare the signed value; starting from INT64_MAX and INT64_MIN, the first
    // sample sets both.
    if (dt < *s.min) *s.min = dt;
    if (dt > *s.max) *s.max = dt;
}

// Drops slot i: later slots move down, the vacated last slot is cleared.
void remove_slot(HotWordsCache* c, uint32_t i) {
    // Keeps slot order: with count 4 and i 1, slots 2 and 3 move to 1 and 2, count becomes 3 and
    // slot 3 is cleared.
    for (uint32_t j = i; j + 1 < c->count; ++j) c->slots[j] = c->slots[j + 1];
    --c->count;
    c->slots[c->count] = nullptr;
    // Keeps the round-robin cursor inside the filled slots once a removal shrinks them.
    if (c->next_victim >= c->count) c->next_victim = 0;
}

template <class Drop>
void remove_where(HotWordsCache* c, Drop drop) {
    if (c == nullptr) return;
    // Walks from the last slot down, so the shift in remove_slot moves only slots already tested
    // and none is skipped.
    for (uint32_t i = c->count; i-- > 0;)
        if (drop(c->slots[i])) remove_slot(c, i);
}

}  // namespace

HotWordsCache* cache_create() {
    void* p = mem_alloc_zeroed(sizeof(HotWordsCache));
    return p != nullptr ? new (p) HotWordsCache{} : nullptr;
}

void cache_destroy(HotWordsCache* c) {
    if (c == nullptr) return;
    c->~HotWordsCache();
    mem_release(c, sizeof(HotWordsCache));
}

DictEntry* cache_probe(HotWordsCache* c, const char* name, size_t len) {
    if (c == nullptr) return nullptr;
    // Every probe counts as a lookup, even on a miss; the first matching slot in slot order wins.
    ++c->lookups;
    for (uint32_t i = 0; i < c->count; ++i) {
        DictEntry* e = c->slots[i];
        if (dict_visible(e) && dict_name_eq(e, name, len)) {
            ++c->hits;
            return e;
        }
    }
    return nullptr;
}

void cache_promote(HotWordsCache* c, DictEntry* e) {
    if (c == nullptr || e == nullptr) return;
    // Appending happens only while slots are free; once the cache is full, each promotion
    // overwrites the slot at next_victim.
    if (c->count < kHotCacheSlots) {
        for (uint32_t i = 0; i < c->count; ++i)
            if (c->slots[i] == e) return;
        c->slots[c->count++] = e;
        ++c->promotions;
        return;
    }
    c->slots[c->next_victim] = e;
    ++c->evictions;
    c->next_victim = (c->next_victim + 1) % kHotCacheSlots;
}

void cache_sample_cache_time(HotWordsCache* c, int64_t dt) {
    if (c != nullptr)
        sample({&c->cache_samples, &c->cache_time_sum, &c->cache_square_sum, &c->cache_min, &c->cache_max}, dt);
}

void cache_sample_bucket_time(HotWordsCache* c, int64_t dt) {
    if (c != nullptr)
        sample({&c->bucket_samples, &c->bucket_time_sum, &c->bucket_square_sum, &c->bucket_min, &c->bucket_max}, dt);
}

void cache_after_bucket_search(HotWordsCache* c, DictEntry* found, int64_t dt) {
    if (c == nullptr) return;
    if (found == nullptr) {
        ++c->misses;
        return;
    }
    ++c->bucket_hits;
    cache_sample_bucket_time(c, dt);
    // Only a found entry whose heat is strictly above kHotPromoteHeat is promoted.
    if (heat_get(found) > kHotPromoteHeat) cache_promote(c, found);
}

void cache_forget_name(HotWordsCache* c, const char* name, size_t len) {
    remove_where(c, [&](const DictEntry* e) { return dict_name_eq(e, name, len); });
}

void cache_forget_entries_above(HotWordsCache* c, const DictEntry* keep) {
    remove_where(c, [&](const DictEntry* e) { return keep == nullptr || e->create_seq > keep->create_seq; });
}

void cache_reset_stats(HotWordsCache* c) {
    if (c == nullptr) return;
    // Slots, count and next_victim stay, so the cache keeps serving lookups across a reset.
    c->lookups = c->hits = c->bucket_hits = c->misses = c->evictions = c->promotions = 0;
    c->cache_time_sum = c->bucket_time_sum = 0;
    c->cache_square_sum = c->bucket_square_sum = 0;
    c->cache_samples = c->bucket_samples = 0;
    c->cache_min = c->bucket_min = INT64_MAX;
    c->cache_max = c->bucket_max = INT64_MIN;
}
