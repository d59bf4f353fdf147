// Heat percentiles, heat-ordered search buckets and the lookup-strategy decision.
#include "physics/lookup.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "log.h"
#include "physics/heat.h"
#include "physics/lookup_hooks.h"
#include "physics/window.h"
#include "vm/alloc.h"
#include "vm/dict.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

// Diversity is compared as a double and only strictly above this switches to heat-aware, so
// exactly 70 keeps the naive strategy.
constexpr double kDiverseAbove = 70.0;  // window diversity above which hot words go first

// A bucket slot with its heat read once, so that the sort's keys cannot move under it (the
// heartbeat decays heat meanwhile), and its old position, which keeps equal heats in their order.
struct HeatRow {
    int64_t heat;
    uint64_t pos;
    DictEntry* e;
};

// Sorts one bucket in place, hottest first, ties keeping their old order; a bucket of 0 or 1
// entries, one already ordered, or one whose copy cannot be allocated is left untouched.
void sort_bucket(DictEntry** entries, uint64_t count, HeatReader read) {
    // Most buckets are in order already (at start-up every heat is 0): those need no copy.
    uint64_t ordered = 1;
    while (ordered < count && read(entries[ordered - 1]) >= read(entries[ordered])) ++ordered;
    if (ordered >= count) return;
    auto* rows = static_cast<HeatRow*>(mem_alloc(count * sizeof(HeatRow)));
    if (rows == nullptr) return;
    // Each heat is read once here; the comparator below sees only these copies.
    for (uint64_t i = 0; i < count; ++i) rows[i] = HeatRow{read(entries[i]), i, entries[i]};
    std::sort(rows, rows + count, [](const HeatRow& a, const HeatRow& b) {
        // The position tie-break makes std::sort, which is not stable by itself, keep equal heats
        // in bucket order.
        return a.heat != b.heat ? a.heat > b.heat : a.pos < b.pos;
    });
    for (uint64_t i = 0; i < count; ++i) entries[i] = rows[i].e;
    // The counted allocator takes the same size back that was allocated.
    mem_release(rows, count * sizeof(HeatRow));
}

}  // namespace

// Sorts the caller's array in place. For n = 4 the picks are heats[1], heats[2] and heats[3]; for
// n = 1 all three are heats[0]. With n at most kPercentileWords, n * 75 cannot overflow.
HeatPercentiles heat_percentiles_of(int64_t* heats, int n) {
    if (n <= 0) return HeatPercentiles{0, 0, 0};
    std::sort(heats, heats + n);
    return HeatPercentiles{heats[n / 4], heats[n / 2], heats[(n * 75) / 100]};
}

void heat_percentiles_update(VM* vm, HeatReader read) {
    int64_t heats[kPercentileWords];
    int n = 0;
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        // Walks newest to oldest from vm->latest, so a larger dictionary contributes only its
        // newest kPercentileWords entries.
        for (const DictEntry* e = vm->latest; e != nullptr && n < kPercentileWords; e = e->link) heats[n++] = read(e);
    }
    // The sort and the stores happen after the lock is released, on the local copy.
    const HeatPercentiles p = heat_percentiles_of(heats, n);
    vm->heat_p25.store(p.p25, std::memory_order_relaxed);
    vm->heat_p50.store(p.p50, std::memory_order_relaxed);
    vm->heat_p75.store(p.p75, std::memory_order_relaxed);
    if (n > 0)
        LOG_IF(LOG_DEBUG, "Heat percentiles: 25th=%ld, 50th=%ld, 75th=%ld (from %d words)", static_cast<long>(p.p25),
               static_cast<long>(p.p50), static_cast<long>(p.p75), n);
}

void buckets_sort_by_heat(DictBuckets* b, HeatReader read) {
    for (int i = 0; i < 256; ++i) {
        // Missing or empty buckets have nothing to order.
        if (b->entries[i] == nullptr || b->counts[i] == 0) continue;
        if (b->counts[i] > b->capacities[i]) {
            log_message(LOG_WARN,
                        "dict_reorganize_buckets_by_heat: skipping bucket %d - count=%zu exceeds capacity=%zu (race "
                        "condition)",
                        i, static_cast<size_t>(b->counts[i]), static_cast<size_t>(b->capacities[i]));
            continue;
        }
        sort_bucket(b->entries[i], b->counts[i], read);
    }
}

void dict_reorganize_buckets_by_heat(VM* vm, HeatReader read) {
    // Without a monotonic clock both readings are 0, so last_reorg_ns becomes 0 and the logged
    // duration 0.
    const uint64_t start = lookup_clock_ns();
    {
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        buckets_sort_by_heat(&vm->buckets, read);
    }
    const uint64_t now = lookup_clock_ns();
    vm->last_reorg_ns.store(now, std::memory_order_relaxed);
    LOG_IF(LOG_DEBUG, "Dictionary buckets reorganized by heat in %.1f \u03bcs",
           static_cast<double>(static_cast<int64_t>(now - start)) / 1000.0);
}

void lookup_strategy_decide(VM* vm) {
    // A heartbeat step: only the heat every thread may read.
    heat_percentiles_update(vm, heat_shared);
    dict_reorganize_buckets_by_heat(vm, heat_shared);
    window_publish_if_stale(&vm->rolling_window, vm->heartbeat_worker == nullptr);
    const double d = static_cast<double>(window_diversity(window_view(&vm->rolling_window)));
    if (d > kDiverseAbove) {
        vm->lookup_strategy.store(1, std::memory_order_relaxed);
        LOG_IF(LOG_DEBUG, "High pattern diversity (%.0f%%), using heat-aware lookup", d);
    } else {
        vm->lookup_strategy.store(0, std::memory_order_relaxed);
        LOG_IF(LOG_DEBUG, "Stable patterns (%.0f%% diversity), using naive lookup", d);
    }
}

// The percentiles are taken even when the cache could not be created, using heat_get on the
// interpreter thread.
void lookup_vm_init(VM* vm) {
    vm->hotwords_cache = cache_create();
    if (vm->hotwords_cache == nullptr) vm_fail(vm, "vm_init: hotwords cache alloc failed");
    heat_percentiles_update(vm);
}

void lookup_vm_teardown(VM* vm) {
    // Nulling the pointer makes lookup_cache_on and the forget hooks treat the VM as having no
    // cache afterwards.
    cache_destroy(vm->hotwords_cache);
    vm->hotwords_cache = nullptr;
}
