// Global search: first-byte buckets kept current lazily, newest visible match wins.
#include "vm/search.h"

#include <cstring>
#include <mutex>

#include "physics/lookup_hooks.h"
#include "vm/alloc.h"
#include "vm/name_index.h"
#include "vm/vm.h"

namespace {

bool bucket_grow(DictBuckets& b, unsigned idx, uint64_t n) {
    if (b.capacities[idx] >= n && b.entries[idx] != nullptr) return true;
    uint64_t cap = b.capacities[idx];
    if (b.entries[idx] == nullptr || cap == 0) cap = n > 8 ? 16 : 8;
    while (cap < n) cap *= 2;
    auto* grown = static_cast<DictEntry**>(
        mem_realloc(b.entries[idx], b.capacities[idx] * sizeof(DictEntry*), cap * sizeof(DictEntry*)));
    if (grown == nullptr) {
        mem_release(b.entries[idx], b.capacities[idx] * sizeof(DictEntry*));
        b.entries[idx] = nullptr;
        b.counts[idx] = 0;
        b.capacities[idx] = 0;
        return false;
    }
    b.entries[idx] = grown;
    b.capacities[idx] = cap;
    return true;
}

void bucket_rebuild(VM* vm) {
    DictBuckets& b = vm->buckets;
    uint64_t need[256] = {};
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link) ++need[static_cast<uint8_t>(e->name[0])];
    bool complete = true;
    for (unsigned i = 0; i < 256; ++i) {
        b.counts[i] = 0;
        if (need[i] > 0 && !bucket_grow(b, i, need[i])) {
            need[i] = 0;
            complete = false;
        }
    }
    // The chain runs newest to oldest; fill each bucket from its end so it ends up oldest first.
    for (unsigned i = 0; i < 256; ++i) b.counts[i] = need[i];
    uint64_t fill[256];
    std::memcpy(fill, need, sizeof fill);
    for (DictEntry* e = vm->latest; e != nullptr; e = e->link) {
        const auto idx = static_cast<uint8_t>(e->name[0]);
        if (b.entries[idx] != nullptr && fill[idx] > 0) b.entries[idx][--fill[idx]] = e;
    }
    b.stamp = vm->latest;
    // A bucket that got no room misses its entries: stay stale, so the search walks the chain
    // until a later rebuild gets the room.
    b.stale = complete ? 0 : 1;
}

void buckets_update(VM* vm) {
    DictBuckets& b = vm->buckets;
    if (!b.stale && b.stamp == vm->latest && vm->latest != nullptr) return;
    DictEntry* l = vm->latest;
    if (!b.stale && l != nullptr && b.stamp != nullptr && l->link == b.stamp) {
        const auto idx = static_cast<uint8_t>(l->name[0]);
        if (bucket_grow(b, idx, b.counts[idx] + 1)) {
            b.entries[idx][b.counts[idx]++] = l;
            b.stamp = l;
            return;
        }
    }
    bucket_rebuild(vm);
}

// The newest visible entry of the bucket named (name, len): the search while the name index has
// no room. Heat reorganisation may reorder a bucket, so creation order decides, not position.
[[gnu::noinline]] DictEntry* bucket_find(DictEntry* const* bucket, uint64_t count, const char* name, size_t len) {
    DictEntry* found = nullptr;
    for (uint64_t i = count; i-- > 0;) {
        DictEntry* e = bucket[i];
        if (!dict_visible(e) || !dict_name_eq(e, name, len)) continue;
        if (found == nullptr || e->create_seq > found->create_seq) found = e;
    }
    return found;
}

// The newest visible entry of that name: the first visible one of its chain in the name index,
// or the bucket walk when the index could not be brought up to date.
[[gnu::always_inline]] inline DictEntry* newest_visible(VM* vm, DictEntry* const* bucket, uint64_t count,
                                                        const char* name, size_t len) {
    if (!names_sync(vm)) [[unlikely]]
        return bucket_find(bucket, count, name, len);
    for (DictEntry* e = names_newest(&vm->names, name, len); e != nullptr; e = e->same_name)
        if (dict_visible(e)) return e;
    return nullptr;
}

// The newest visible entry of that name on the whole chain: the search while the buckets are
// incomplete.
[[gnu::noinline]] DictEntry* chain_find(DictEntry* latest, const char* name, size_t len) {
    for (DictEntry* e = latest; e != nullptr; e = e->link)
        if (dict_visible(e) && dict_name_eq(e, name, len)) return e;
    return nullptr;
}

// Out of line, so that the search without the cache keeps its registers.
[[gnu::noinline]] DictEntry* find_through_cache(VM* vm, HotWordsCache* hc, DictEntry* const* bucket, uint64_t count,
                                                const char* name, size_t len) {
    return lookup_through_cache(hc, name, len, [=] { return newest_visible(vm, bucket, count, name, len); });
}

void bucket_remove(DictBuckets& b, const DictEntry* e) {
    const auto idx = static_cast<uint8_t>(e->name[0]);
    DictEntry** bucket = b.entries[idx];
    // Newest entries sit at the end unless a reorganisation moved them: search from there.
    for (uint64_t i = b.counts[idx]; i-- > 0;) {
        if (bucket[i] != e) continue;
        std::memmove(bucket + i, bucket + i + 1, (b.counts[idx] - i - 1) * sizeof(DictEntry*));
        --b.counts[idx];
        return;
    }
    b.stale = 1;  // not where it should be: rebuild rather than trust the buckets
}

}  // namespace

DictEntry* dict_find(VM* vm, const char* name, size_t len) {
    if (vm == nullptr || name == nullptr || len == 0) return nullptr;
    std::lock_guard<DictLock> guard(*vm->dict_lock);
    buckets_update(vm);
    const DictBuckets& b = vm->buckets;
    if (b.stale) [[unlikely]]
        return chain_find(vm->latest, name, len);
    // An empty bucket answers before the cache is asked, so such a search counts nowhere.
    const auto idx = static_cast<uint8_t>(name[0]);
    if (b.entries[idx] == nullptr || b.counts[idx] == 0) return nullptr;
    DictEntry* const* bucket = b.entries[idx];
    const uint64_t count = b.counts[idx];
    if (HotWordsCache* hc = lookup_cache_on(vm)) [[unlikely]]
        return find_through_cache(vm, hc, bucket, count, name, len);
    return newest_visible(vm, bucket, count, name, len);
}

void dict_buckets_invalidate(VM* vm) {
    vm->buckets.stale = 1;
    names_invalidate(vm);
}

bool dict_buckets_current(const VM* vm) {
    const DictBuckets& b = vm->buckets;
    return !b.stale && b.stamp == vm->latest && vm->latest != nullptr;
}

void dict_search_cut(VM* vm, DictEntry* keep) {
    names_cut(vm, keep);
    // Buckets that were current lose exactly the removed entries; others are rebuilt later.
    DictBuckets& b = vm->buckets;
    if (!dict_buckets_current(vm)) {
        b.stale = 1;
        return;
    }
    for (const DictEntry* e = vm->latest; e != nullptr && e != keep; e = e->link) bucket_remove(b, e);
    b.stamp = keep;
}

void dict_buckets_release(VM* vm) {
    DictBuckets& b = vm->buckets;
    for (unsigned i = 0; i < 256; ++i) {
        mem_release(b.entries[i], b.capacities[i] * sizeof(DictEntry*));
        b.entries[i] = nullptr;
        b.counts[i] = 0;
        b.capacities[i] = 0;
    }
    b.stamp = nullptr;
    names_release(vm);
}
