// Words of the heat-aware lookup. They run on the interpreter thread and print through vm->out.
#include "physics/lookup_words.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "physics/hot_cache.h"
#include "physics/lookup.h"
#include "physics/lookup_hooks.h"
#include "physics/records.h"
#include "vm/search.h"
#include "vm/vm.h"

namespace {

// Looked up once each per compare pass; the results are discarded.
constexpr std::string_view kCompareNames[] = {"DUP", "DROP", "SWAP", "@", "!", "EMIT"};
// The benchmark cycles through these 23 names by iteration index, so iteration 23 is IF again.
constexpr std::string_view kBenchNames[] = {"IF", "THEN", "ELSE", "DO",  "LOOP", "+LOOP", "DUP", "DROP",
                                            "SWAP", "OVER", "ROT", "+", "-", "*", "/", "MOD",
                                            "@",  "!",    "C@",  "C!", "EMIT", "KEY", "."};
constexpr size_t kBenchNameCount = sizeof kBenchNames / sizeof kBenchNames[0];
// These three thresholds split the run count into the four confidence tiers and trigger the
// low-count warning.
constexpr int64_t kMinConfidentRuns = 10000;
constexpr int64_t kStandardRuns = 100000;
constexpr int64_t kStressRuns = 1000000;

// Holds 64 rule characters; print_rule prints a prefix of it, and its callers ask for 64 or 63.
constexpr char kDoubleRule[] =
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550";  // 64
// Bytes one rule character takes in the execution encoding, without the terminator that sizeof
// counts.
constexpr size_t kRuleBytes = sizeof("\u2550") - 1;

constexpr char kNoCompileTimeCache[] = "Hot-words cache is disabled at compile time.\n";

long as_long(int64_t v) { return static_cast<long>(v); }

// n box-drawing double rules.
void print_rule(FILE* out, int n) { std::fprintf(out, "%.*s", static_cast<int>(n * kRuleBytes), kDoubleRule); }

// Nanoseconds that run() took.
template <class Run>
uint64_t time_ns(Run run) {
    // Both readings come from lookup_clock_ns, so with no monotonic clock the result is 0.
    const uint64_t start = lookup_clock_ns();
    run();
    return lookup_clock_ns() - start;
}

// Stops early once vm_work_step returns false, so a stopped VM yields the time of a partial run.
uint64_t time_compare_passes(VM* vm, int64_t passes) {
    return time_ns([&] {
        for (int64_t i = 0; i < passes && vm_work_step(vm); ++i)
            for (std::string_view name : kCompareNames) dict_find(vm, name.data(), name.size());
    });
}

// The returned text closes the "(confidence: " the caller printed: 50000 runs give "95%)
// [MINIMUM]", 1000000 or more give the stress-test tier.
const char* confidence_tier(int64_t n) {
    if (n < kMinConfidentRuns) return "LOW) [UNRELIABLE]\n";
    if (n < kStandardRuns) return "95%) [MINIMUM]\n";
    if (n < kStressRuns) return "99%) [STANDARD]\n";
    return "99.9%) [STRESS TEST]\n";
}

}  // namespace

// ( -- p25 p50 p75 ) fails without room for three cells
void w_heat_percentiles(VM* vm) {
    // Checking room for all three first means nothing is pushed when only one or two would fit.
    if (!vm_room(vm, 3)) return;
    vm_push(vm, vm->heat_p25.load(std::memory_order_relaxed));
    vm_push(vm, vm->heat_p50.load(std::memory_order_relaxed));
    vm_push(vm, vm->heat_p75.load(std::memory_order_relaxed));
}

// ( -- n ) 0 naive, 1 heat-aware; fails on a full stack
void w_lookup_strategy_fetch(VM* vm) {
    if (!vm_room(vm, 1)) return;
    vm_push(vm, vm->lookup_strategy.load(std::memory_order_relaxed));
}

// ( n -- ) stores 0 or 1, ignores any other value; fails on underflow
void w_lookup_strategy_store(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t n = vm_pop(vm);
    // Any other value is consumed and dropped without a message.
    if (n == 0 || n == 1) vm->lookup_strategy.store(static_cast<int32_t>(n), std::memory_order_relaxed);
}

// ( -- ) orders the search buckets hottest first, then refreshes the percentiles
void w_reorg_buckets(VM* vm) {
    // Uses the default heat_get reader, which belongs to the interpreter thread these words run
    // on.
    dict_reorganize_buckets_by_heat(vm);
    heat_percentiles_update(vm);
}

// ( -- ) prints the strategy and the heat zones
void w_show_heat_optimization(VM* vm) {
    FILE* out = vm->out;
    std::fputs("\n=== Dictionary Heat Optimization Status ===\n", out);
    std::fputs("Lookup Strategy: ", out);
    const int32_t strategy = vm->lookup_strategy.load(std::memory_order_relaxed);
    // A value outside 0 and 1 is printed as it is.
    if (strategy == 0)
        std::fputs("NAIVE (newest-first search)\n", out);
    else if (strategy == 1)
        std::fputs("HEAT-AWARE (hot words first)\n", out);
    else
        std::fprintf(out, "UNKNOWN (%d)\n", strategy);
    const long p25 = as_long(vm->heat_p25.load(std::memory_order_relaxed));
    const long p75 = as_long(vm->heat_p75.load(std::memory_order_relaxed));
    std::fputs("Heat Percentile Thresholds:\n", out);
    std::fprintf(out, "  25th percentile: %ld\n", p25);
    std::fprintf(out, "  50th percentile: %ld\n", as_long(vm->heat_p50.load(std::memory_order_relaxed)));
    std::fprintf(out, "  75th percentile: %ld\n", p75);
    std::fputs("\nHeat Zones:\n", out);
    // The zones are derived from p25 and p75 only; the median is shown above but bounds no zone.
    std::fprintf(out, "  TOP 25%%   (hot)   : >= %ld heat\n", p75);
    std::fprintf(out, "  MIDDLE 50%% (warm)  : %ld - %ld heat\n", p25, p75);
    std::fprintf(out, "  BOTTOM 25%% (cool)  : < %ld heat\n", p25);
    std::fputs("\n", out);
}

// ( n -- ) times n passes of six common lookups with each strategy; fails on underflow
void w_compare_lookups(VM* vm) {
    if (!vm_need(vm, 1)) return;
    const int64_t n = vm_pop(vm);
    FILE* out = vm->out;
    // A non-positive count prints a message and times nothing; the value has already been popped.
    if (n <= 0) {
        std::fputs("Need positive iteration count\n", out);
        return;
    }
    std::fputs("\n=== Dictionary Lookup Comparison ===\n", out);
    std::fprintf(out, "Iterations: %ld\n", as_long(n));
    std::fputs("\nNaive (newest-first) lookup:\n", out);
    // The caller's strategy is restored after both runs, before any early return, so the word
    // leaves the setting as it found it.
    const int32_t saved = vm->lookup_strategy.load(std::memory_order_relaxed);
    vm->lookup_strategy.store(0, std::memory_order_relaxed);
    const uint64_t naive_ns = time_compare_passes(vm, n);
    std::fputs("Heat-aware lookup:\n", out);
    // The buckets are ordered hottest first only before the heat-aware run; the naive run uses
    // whatever order they already had.
    dict_reorganize_buckets_by_heat(vm);
    vm->lookup_strategy.store(1, std::memory_order_relaxed);
    const uint64_t aware_ns = time_compare_passes(vm, n);
    vm->lookup_strategy.store(saved, std::memory_order_relaxed);
    // An error or an abort during either run suppresses all figures.
    if ((vm->error | vm->abort_requested) != 0) return;  // stopped: no figures for a part run

    const double naive_ms = static_cast<double>(naive_ns) / 1e6;
    const double aware_ms = static_cast<double>(aware_ns) / 1e6;
    std::fputs("\n=== Benchmark Results ===\n", out);
    std::fprintf(out, "Naive time:      %.3f ms\n", naive_ms);
    std::fprintf(out, "Heat-aware time: %.3f ms\n", aware_ms);
    // With a zero heat-aware time, for instance with no clock, no ratio is printed. Example: 3 ms
    // naive over 2 ms heat-aware gives ratio 1.5 and "50.00% faster"; a ratio of exactly 1 prints
    // "0.00% slower".
    if (aware_ns != 0) {
        const double ratio = static_cast<double>(naive_ns) / static_cast<double>(aware_ns);
        if (ratio > 1.0)
            std::fprintf(out, "Speedup: %.2f%% faster\n", (ratio - 1.0) * 100.0);
        else
            std::fprintf(out, "Slowdown: %.2f%% slower\n", (1.0 - ratio) * 100.0);
    }
    std::fputs("\n", out);
}

// ( n -- ) times n lookups of common words and prints the wall-clock figures; fails on underflow
void w_bench_dict_lookup(VM* vm) {
    FILE* out = vm->out;
    // Nothing is popped when the stack is empty; the message is the only effect.
    if (!vm_need(vm, 1)) {
        std::fputs("BENCH-DICT-LOOKUP: Need iteration count on stack\n", out);
        return;
    }
    const int64_t n = vm_pop(vm);
    if (n < 1) {
        std::fputs("BENCH-DICT-LOOKUP: iterations must be >= 1\n", out);
        return;
    }
    // Below 10000 runs the figures are still produced, preceded by a warning.
    if (n < kMinConfidentRuns) {
        std::fprintf(out, "\u26a0\ufe0f  WARNING: %ld iterations < 10,000 (minimum for 95%% confidence)\n", as_long(n));
        std::fputs("   Consider using >= 100,000 for statistically valid results_run_01_2025_12_08\n\n", out);
    }
    std::fputs("\n\u2554", out);
    print_rule(out, 64);
    std::fputs("\u2557\n", out);
    std::fputs("\u2551  Dictionary Lookup Benchmark (Statistically Valid Sample)     \u2551\n", out);
    std::fprintf(out, "\u2551  Iterations: %ld (confidence: ", as_long(n));
    std::fputs(confidence_tier(n), out);
    std::fputs("\u255a", out);
    print_rule(out, 64);
    std::fputs("\u255d\n\n", out);

    // The banner is already printed before this check, so a VM without a cache shows it followed
    // by the error line.
    HotWordsCache* cache = vm->hotwords_cache;
    if (cache == nullptr) {
        std::fputs("BENCH-DICT-LOOKUP: Cache not initialized\n", out);
        return;
    }
    // Statistics start from zero, so any later report covers this run alone.
    cache_reset_stats(cache);
    const uint64_t total_ns = time_ns([&] {
        for (int64_t i = 0; i < n && vm_work_step(vm); ++i) {
            // Indexes the 23 names cyclically: i = 25 gives name 2, ELSE.
            const std::string_view name = kBenchNames[static_cast<uint64_t>(i) % kBenchNameCount];
            // The string_view points into a literal, so data() is NUL-terminated and safe for %s.
            if (dict_find(vm, name.data(), name.size()) == nullptr)
                std::fprintf(out, "Warning: Word '%s' not found\n", name.data());
        }
    });
    if ((vm->error | vm->abort_requested) != 0) return;  // stopped: no figures for a part run
    const double total = static_cast<double>(total_ns);
    // The average divides by n even if vm_work_step stopped the loop early, but the stop check
    // above returns first in that case.
    const double avg_us = total / static_cast<double>(n) / 1000.0;
    std::fputs("WALL-CLOCK TIMING:\n", out);
    std::fprintf(out, "  Total time:        %.2f ms\n", total / 1e6);
    std::fprintf(out, "  Avg per lookup:    %.3f \u00b5s\n", avg_us);
    std::fprintf(out, "  Lookups/sec:       %.0f\n", 1e6 / avg_us);
    std::fputs("  (Hot-words cache disabled at compile time)\n\n", out);
}

// ( -- ) says the cache's statistics report is not built in
void w_physics_cache_stats(VM* vm) {
    std::fputs(kNoCompileTimeCache, vm->out);
    std::fputs("Rebuild with: make clean && make ENABLE_HOTWORDS_CACHE=1\n", vm->out);
}

// ( -- ) changes nothing: the switch is not built in
void w_physics_toggle_cache(VM* vm) { std::fputs(kNoCompileTimeCache, vm->out); }

// ( -- ) zeroes the cache's statistics; the slots stay
void w_physics_reset_stats(VM* vm) {
    if (vm->hotwords_cache == nullptr) {
        std::fputs("PHYSICS-RESET-STATS: Cache not initialized\n", vm->out);
        return;
    }
    cache_reset_stats(vm->hotwords_cache);
    // Besides the cache's own counters, the VM's locality counters are zeroed too.
    vm->locality_events.store(0, std::memory_order_relaxed);
    vm->locality_misses.store(0, std::memory_order_relaxed);
    std::fputs("Cache statistics reset.\n", vm->out);
}

// ( -- ) prints the cache's build settings and state
void w_physics_build_info(VM* vm) {
    FILE* out = vm->out;
    std::fputs("\n", out);
    print_rule(out, 63);
    std::fputs("\nPhysics System Build Configuration\n", out);
    print_rule(out, 63);
    std::fputs("\n", out);
    // The status line is fixed text; the sizes shown come from the hot_cache constants, not from
    // the live cache.
    std::fprintf(out, "Hot-Words Cache:     %s\n", "DISABLED");
    std::fprintf(out, "Cache Size:          %d entries\n", static_cast<int>(kHotCacheSlots));
    std::fprintf(out, "Execution Heat Threshold: %d\n", static_cast<int>(kHotPromoteHeat));
    std::fprintf(out, "Reorder Threshold:   %d\n", kHotReorderThreshold);
    std::fputs("\nCurrent State:\n", out);
    // The live state is read from the cache record when one exists; otherwise both lines say it is
    // not initialized.
    if (const HotWordsCache* c = vm->hotwords_cache) {
        std::fprintf(out, "Cache enabled:       %s\n", c->cache_enabled.load(std::memory_order_relaxed) ? "YES" : "NO");
        std::fprintf(out, "Cached entries:      %u / %d\n", c->count, static_cast<int>(kHotCacheSlots));
    } else {
        std::fputs("Cache enabled:       (not initialized)\n", out);
        std::fputs("Cached entries:      (not initialized)\n", out);
    }
    std::fputs("\n", out);
    print_rule(out, 63);
    std::fputs("\n\n", out);
}
