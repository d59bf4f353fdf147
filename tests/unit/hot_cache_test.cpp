// The hot-words cache as the global search uses it, the heat percentiles, the heat-ordered buckets,
// and the lookup words whose output depends on the clock (a fake clock makes it exact).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "physics/heat.h"
#include "physics/hot_cache.h"
#include "physics/lookup.h"
#include "physics/lookup_hooks.h"
#include "physics/lookup_words.h"
#include "physics/window.h"
#include "time_source.h"
#include "vm/alloc.h"
#include "vm_fixture.h"

namespace {

// A word body that does nothing, so the tests can create dictionary entries whose only property
// that matters is the heat they set.
void noop(VM*) {}

// Every read of the monotonic clock moves it on by kStep nanoseconds.
uint64_t g_fake_now = 0;
constexpr uint64_t kStep = 1000;
// The counter is advanced before it is returned, so after a reset the first read gives 1000 and
// the second 2000, and any span between two consecutive reads is exactly kStep (1000 ns).
uint64_t fake_monotonic() { return g_fake_now += kStep; }

// Scoped fake clock: copies the default time source, replaces only its monotonic reader, installs
// the copy and then zeroes the counter; the destructor reinstalls the default, so a test's fake
// time never outlives it.
struct FakeMonotonic {
    FakeMonotonic() {
        TimeSource ts = *time_source_default();
        ts.monotonic_ns = fake_monotonic;
        time_source_install(&ts);
        g_fake_now = 0;
    }
    ~FakeMonotonic() { time_source_install(time_source_default()); }
};

// Fixture for the cache tests: every existing entry starts at heat 0, so only words a test heats
// can be promoted, and the cache starts switched on.
class HotCacheTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        hold_clock();
        // Zeroing the heat of the whole chain keeps the built-in words from competing with the
        // test's own words for cache slots or percentile positions.
        for (DictEntry* e : chain()) heat_set(e, 0);
        ASSERT_NE(cache(), nullptr);
        cache()->cache_enabled.store(1);
    }
    HotWordsCache* cache() { return vm()->hotwords_cache; }
    // Only the live prefix [0, count) is returned, so slots past count, which removal sets to
    // null, never show up in comparisons.
    std::vector<DictEntry*> slots() { return {cache()->slots, cache()->slots + cache()->count}; }
    // A new word with the given heat.
    DictEntry* hot_word(const std::string& name, int64_t heat) {
        // The new word becomes the newest entry in the chain, ahead of any older word of the same
        // name.
        DictEntry* e = vm_create_word(vm(), name.c_str(), name.size(), noop);
        EXPECT_NE(e, nullptr);
        heat_set(e, heat);
        return e;
    }
};

// WARM sits exactly at kHotPromoteHeat and is found but not cached; HOT, one above it, is cached
// on its first bucket hit. Of the five finds only four count as lookups, because the empty-bucket
// probe is not counted: two bucket hits (WARM, first HOT), one cache hit (second HOT) and one
// miss.
TEST_F(HotCacheTest, ABucketHitPromotesOnlyAnEntryHotterThanTheThreshold) {
    DictEntry* warm = hot_word("WARM", kHotPromoteHeat);
    DictEntry* hot = hot_word("HOT", kHotPromoteHeat + 1);
    EXPECT_EQ(find("WARM"), warm);
    EXPECT_EQ(find("HOT"), hot);
    EXPECT_EQ(slots(), std::vector<DictEntry*>{hot});
    EXPECT_EQ(find("HOT"), hot);            // now from the cache
    // Buckets are chosen by the name's first byte, so this probes the non-empty 'N' bucket and
    // walks it without finding the name.
    EXPECT_EQ(find("NO-SUCH-WORD"), nullptr);  // bucket N is not empty: a miss
    EXPECT_EQ(find("\x01"), nullptr);          // empty bucket: not counted at all

    const HotWordsCache& c = *cache();
    EXPECT_EQ(c.lookups, 4u);
    EXPECT_EQ(c.hits, 1u);
    EXPECT_EQ(c.bucket_hits, 2u);
    EXPECT_EQ(c.misses, 1u);
    EXPECT_EQ(c.promotions, 1u);
    EXPECT_EQ(c.cache_samples, 1u);
    EXPECT_EQ(c.bucket_samples, 2u);
}

// With the switch off the search still answers correctly, but neither a counter nor a slot
// changes.
TEST_F(HotCacheTest, WhileDisabledNothingIsCountedOrCached) {
    cache()->cache_enabled.store(0);
    DictEntry* hot = hot_word("HOT", 1000);
    EXPECT_EQ(find("HOT"), hot);
    EXPECT_EQ(find("NO-SUCH-WORD"), nullptr);
    const HotWordsCache& c = *cache();
    EXPECT_EQ(c.count, 0u);
    EXPECT_EQ(c.lookups + c.hits + c.bucket_hits + c.misses + c.promotions + c.bucket_samples, 0u);
}

// Filling all kHotCacheSlots slots costs no eviction. The next two promotions overwrite slot 0 and
// then slot 1 as next_victim advances 0 to 1 to 2, so evictions becomes 2 while promotions stays
// at kHotCacheSlots and count stays full.
TEST_F(HotCacheTest, ThePromotionAfterAFullCacheReplacesSlotsInTurn) {
    std::vector<DictEntry*> words;
    for (uint32_t i = 0; i < kHotCacheSlots + 2; ++i) words.push_back(hot_word("H" + std::to_string(i), 100));
    for (uint32_t i = 0; i < kHotCacheSlots; ++i) find(("H" + std::to_string(i)).c_str());
    EXPECT_EQ(slots(), std::vector<DictEntry*>(words.begin(), words.begin() + kHotCacheSlots));
    EXPECT_EQ(cache()->evictions, 0u);

    find(("H" + std::to_string(kHotCacheSlots)).c_str());
    EXPECT_EQ(cache()->slots[0], words[kHotCacheSlots]);
    EXPECT_EQ(cache()->next_victim, 1u);
    find(("H" + std::to_string(kHotCacheSlots + 1)).c_str());
    EXPECT_EQ(cache()->slots[1], words[kHotCacheSlots + 1]);
    EXPECT_EQ(cache()->next_victim, 2u);
    EXPECT_EQ(cache()->count, kHotCacheSlots);
    EXPECT_EQ(cache()->evictions, 2u);
    EXPECT_EQ(cache()->promotions, kHotCacheSlots);
}

// A second promotion of an entry already in a slot neither adds a slot nor counts as a promotion.
TEST_F(HotCacheTest, AnEntryIsNotAppendedTwice) {
    DictEntry* e = word("DUP");
    cache_promote(cache(), e);
    cache_promote(cache(), e);
    EXPECT_EQ(slots(), std::vector<DictEntry*>{e});
    EXPECT_EQ(cache()->promotions, 1u);
}

// A slot must not keep serving an older word once a newer one shadows its name. Both creating a
// word and finishing a definition drop every cached entry of that name.
TEST_F(HotCacheTest, RedefiningANameDropsTheCachedOlderWord) {
    run(": FOO ;");
    DictEntry* old = word("FOO");
    heat_set(old, 100);
    word("FOO");
    ASSERT_EQ(slots(), std::vector<DictEntry*>{old});

    // Creation drops it.
    DictEntry* created = vm_create_word(vm(), "FOO", 3, noop);
    EXPECT_TRUE(slots().empty());
    EXPECT_EQ(find("FOO"), created);

    // A definition in progress is not visible, so using the name inside it caches the older
    // word again; completing the definition drops it.
    heat_set(created, 100);
    // The definition left open by the missing semicolon hides the new FOO, so the lookup inside
    // the body resolves to the previously created FOO, which has heat 100 and is cached.
    run(": FOO FOO");
    ASSERT_EQ(vm()->error, 0);
    EXPECT_EQ(slots(), std::vector<DictEntry*>{created});
    run(";");
    EXPECT_TRUE(slots().empty());
    EXPECT_EQ(find("FOO"), vm()->latest);
}

// The slots are hand-filled as [A, DUP, B, A] with next_victim 3. Forgetting "A" removes both
// copies and compacts to [DUP, B], which nulls slots 2 and 3; next_victim, now past the new count
// of 2, goes back to 0.
TEST_F(HotCacheTest, RemovalKeepsTheOtherSlotsInOrderAndTheVictimInRange) {
    DictEntry* dup = word("DUP");
    DictEntry* a = hot_word("A", 0);
    DictEntry* b = hot_word("B", 0);
    for (DictEntry* e : {a, dup, b, a}) cache()->slots[cache()->count++] = e;
    cache()->next_victim = 3;
    cache_forget_name(cache(), "A", 1);
    EXPECT_EQ(slots(), (std::vector<DictEntry*>{dup, b}));
    EXPECT_EQ(cache()->slots[2], nullptr);
    EXPECT_EQ(cache()->slots[3], nullptr);
    EXPECT_EQ(cache()->next_victim, 0u);
}

// FORGET GONE1 also discards the newer GONE2, so both leave the cache, DUP and KEEP stay in their
// order, and GONE2 is no longer found at all.
TEST_F(HotCacheTest, ForgetDropsTheDiscardedEntriesOnly) {
    run(": KEEP ; : GONE1 ; : GONE2 ;");
    for (const char* name : {"DUP", "KEEP", "GONE1", "GONE2"}) {
        heat_set(word(name), 100);
        find(name);
    }
    ASSERT_EQ(cache()->count, 4u);
    run("FORGET GONE1");
    ASSERT_EQ(vm()->error, 0);
    EXPECT_EQ(slots(), (std::vector<DictEntry*>{word("DUP"), word("KEEP")}));
    EXPECT_EQ(find("GONE2"), nullptr);
}

// After the reset, min and max hold INT64_MAX and INT64_MIN so that the first sample sets both.
// Samples are stored in Q16: 3 and 5 give a sum of 8*65536 and, from 9+25, a square sum of
// 34*65536.
TEST_F(HotCacheTest, TimeSamplesAccumulateInQ16AndABucketSampleSpansTheProbe) {
    cache_reset_stats(cache());
    EXPECT_EQ(cache()->cache_min, INT64_MAX);
    EXPECT_EQ(cache()->bucket_max, INT64_MIN);
    cache_sample_cache_time(cache(), 3);
    cache_sample_cache_time(cache(), 5);
    const HotWordsCache& c = *cache();
    EXPECT_EQ(c.cache_samples, 2u);
    EXPECT_EQ(c.cache_time_sum, 8u * 65536);
    EXPECT_EQ(c.cache_square_sum, 34u * 65536);
    EXPECT_EQ(c.cache_min, 3);
    EXPECT_EQ(c.cache_max, 5);

    FakeMonotonic clock;
    hot_word("HOT", 100);
    // The first find walks the bucket and promotes HOT. The fake clock is read twice around it, so
    // the sample is exactly kStep. The second find is a cache hit, and its kStep sample raises
    // cache_max from 5 to 1000.
    find("HOT");  // clock read before the probe and after the walk: one step
    EXPECT_EQ(c.bucket_time_sum, kStep * 65536);
    EXPECT_EQ(c.bucket_min, static_cast<int64_t>(kStep));
    find("HOT");
    EXPECT_EQ(c.cache_samples, 3u);
    EXPECT_EQ(c.cache_max, static_cast<int64_t>(kStep));
}

// Each expected triple is the ascending-sorted element at index n*p/100. For example
// {40,-10,30,20} sorts to -10,20,30,40 and gives indices 1, 2 and 3, so 20, 30 and 40. An empty
// input gives zeros.
TEST(HeatPercentiles, PickTheQuarterHalfAndThreeQuarterValues) {
    struct Case {
        std::vector<int64_t> heats;
        HeatPercentiles want;
    };
    const Case cases[] = {
        {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, {2, 5, 7}},
        {{0, 0, 0, 0}, {0, 0, 0}},
        {{}, {0, 0, 0}},
        {{-4}, {-4, -4, -4}},
        {{40, -10, 30, 20}, {20, 30, 40}},
    };
    for (const Case& c : cases) {
        // A non-const copy is passed because the function takes a mutable pointer, and the case
        // table stays const.
        std::vector<int64_t> v = c.heats;
        const HeatPercentiles got = heat_percentiles_of(v.data(), static_cast<int>(v.size()));
        EXPECT_EQ(got.p25, c.want.p25);
        EXPECT_EQ(got.p50, c.want.p50);
        EXPECT_EQ(got.p75, c.want.p75);
    }
}

using LookupTest = HotCacheTest;

TEST_F(LookupTest, PercentilesComeFromTheNewest1024Entries) {
    // The 1024 new words get heats 1023 down to 0, so their sorted values sit at indices 256, 512
    // and 768, which are the expected percentiles.
    for (int i = 0; i < kPercentileWords; ++i) hot_word("P" + std::to_string(i), kPercentileWords - 1 - i);
    // The oldest entry gets a heat far below the rest; since it is not among the newest entries,
    // the percentiles stay unchanged.
    heat_set(chain().back(), -1000000);  // the oldest: out of reach
    LogCapture log;
    log_set_level(LOG_DEBUG);
    heat_percentiles_update(vm());
    log_set_level(LOG_NONE);
    EXPECT_EQ(vm()->heat_p25.load(), 256);
    EXPECT_EQ(vm()->heat_p50.load(), 512);
    EXPECT_EQ(vm()->heat_p75.load(), 768);
    EXPECT_EQ(log_messages(log.text()), "Heat percentiles: 25th=256, 50th=512, 75th=768 (from 1024 words)\n");

    // All zero; then an empty dictionary, which logs nothing.
    for (DictEntry* e : chain()) heat_set(e, 0);
    heat_percentiles_update(vm());
    EXPECT_EQ(vm()->heat_p75.load(), 0);
    // Seeding 9 shows that an empty dictionary (latest set to null) actively resets all three
    // values to 0 and does not simply leave them.
    vm()->heat_p25 = vm()->heat_p50 = vm()->heat_p75 = 9;
    DictEntry* latest = vm()->latest;
    vm()->latest = nullptr;
    LogCapture quiet;
    log_set_level(LOG_DEBUG);
    heat_percentiles_update(vm());
    log_set_level(LOG_NONE);
    vm()->latest = latest;
    EXPECT_EQ(quiet.text(), "");
    EXPECT_EQ(vm()->heat_p25 | vm()->heat_p50 | vm()->heat_p75, 0);
}

TEST_F(LookupTest, ReorganisingBucketsOrdersThemByHeatAndKeepsEverySearchResult) {
    cache()->cache_enabled.store(0);
    // Older words of a name hotter than newer ones, hidden and smudged entries among them.
    run(": RR ; : RR ; : RR ; : RS ; : RS ;");
    std::vector<DictEntry*> all = chain();
    // The multiplier and modulus only scatter pseudo-random heats between -20 and 80 over the
    // older entries; the five test words are then overwritten with fixed heats.
    for (size_t i = 0; i < all.size(); ++i) heat_set(all[i], static_cast<int64_t>((i * 7919) % 101) - 20);
    const int64_t heats[] = {99, 5, 50, 95, 10};  // RS RS RR RR RR, newest first
    for (size_t i = 0; i < 5; ++i) heat_set(all[i], heats[i]);
    dict_change_flags(vm(), all[0], F_SMUDGE, 0);  // the newest RS
    dict_change_flags(vm(), all[3], F_HIDDEN, 0);  // the middle RR
    std::vector<DictEntry*> before;
    // The pre-sort result for every name is recorded, so the check after sorting proves that
    // reordering by heat changes no lookup, including for the smudged and hidden entries.
    for (DictEntry* e : all) before.push_back(dict_find(vm(), e->name, e->name_length));

    dict_reorganize_buckets_by_heat(vm());
    EXPECT_NE(vm()->last_reorg_ns.load(), 0u);
    const DictBuckets& b = vm()->buckets;
    for (int i = 0; i < 256; ++i)
        for (uint64_t j = 1; j < b.counts[i]; ++j) ASSERT_GE(heat_get(b.entries[i][j - 1]), heat_get(b.entries[i][j]));
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(dict_find(vm(), all[i]->name, all[i]->name_length), before[i]);
    // The smudged newest RS (heat 99) is skipped, so RS resolves to all[1]. RR resolves to all[2],
    // because all[3] (heat 95) is hidden.
    EXPECT_EQ(find("RS"), all[1]);
    EXPECT_EQ(find("RR"), all[2]);
}

// The capacity is set one below the count, which makes the reorganisation refuse the 'D' bucket
// (index 68). The last entry's heat of 1000 would have moved it had the bucket been sorted, so the
// unchanged order proves it was skipped.
TEST_F(LookupTest, ABucketCountingMoreThanItsRoomIsLeftAsItIs) {
    find("DUP");  // buckets current
    DictBuckets& b = vm()->buckets;
    const auto d = static_cast<uint8_t>('D');
    ASSERT_GE(b.counts[d], 2u);
    heat_set(b.entries[d][b.counts[d] - 1], 1000);
    const std::vector<DictEntry*> order(b.entries[d], b.entries[d] + b.counts[d]);
    const uint64_t capacity = b.capacities[d];
    b.capacities[d] = b.counts[d] - 1;
    LogCapture log;
    log_set_level(LOG_WARN);
    dict_reorganize_buckets_by_heat(vm());
    log_set_level(LOG_NONE);
    b.capacities[d] = capacity;
    EXPECT_EQ(std::vector<DictEntry*>(b.entries[d], b.entries[d] + b.counts[d]), order);
    EXPECT_EQ(log_messages(log.text()), "dict_reorganize_buckets_by_heat: skipping bucket 68 - count=" +
                                            std::to_string(order.size()) + " exceeds capacity=" +
                                            std::to_string(order.size() - 1) + " (race condition)\n");
}

TEST_F(LookupTest, TheStrategyTurnsHeatAwareWhenTheWindowChangesWordMoreThan70Times) {
    // Each recorded word that differs from the one before is one change; the first one differs from
    // the zero-filled ring.
    DictEntry* a = word("DUP");
    DictEntry* b = word("SWAP");
    // Non-zero ids matter because the ring starts zero-filled; a zero id would make the first
    // record no change at all.
    ASSERT_TRUE(a->word_id != 0 && b->word_id != 0);
    struct Case {
        int changes;
        int32_t strategy;
        const char* line;
    };
    const Case cases[] = {
        {70, 0, "Stable patterns (70% diversity), using naive lookup\n"},
        {71, 1, "High pattern diversity (71%), using heat-aware lookup\n"},
        {0, 0, "Stable patterns (0% diversity), using naive lookup\n"},
    };
    for (const Case& c : cases) {
        RollingWindow* w = &vm()->rolling_window;
        window_destroy(w);
        ASSERT_TRUE(window_create(w));
        for (int i = 0; i < c.changes; ++i) window_record(w, i % 2 == 0 ? a : b);
        // The strategy is preset to the opposite of the expected one, so the check proves that
        // lookup_strategy_decide wrote it; 70 changes stay naive and only 71 turn it heat-aware.
        vm()->lookup_strategy.store(1 - c.strategy);
        LogCapture log;
        log_set_level(LOG_DEBUG);
        lookup_strategy_decide(vm());
        log_set_level(LOG_NONE);
        EXPECT_EQ(vm()->lookup_strategy.load(), c.strategy) << c.changes;
        const std::string text = log_messages(log.text());
        EXPECT_NE(text.find("Dictionary buckets reorganized by heat in "), std::string::npos);
        // The strategy line is taken as everything after the line holding "reorganized", because
        // the reorganisation logs first.
        EXPECT_EQ(text.substr(text.find('\n', text.find("reorganized")) + 1), c.line);
    }
    window_destroy(&vm()->rolling_window);
}

// ---- words whose output follows the clock or the cache's absence ------------------------------

class LookupWordsTest : public LookupTest {
protected:
    // The cache is switched off so that these word outputs do not depend on promotions, and output
    // is captured from then on.
    void SetUp() override {
        LookupTest::SetUp();
        cache()->cache_enabled.store(0);
        out_ = std::make_unique<OutCapture>(vm());
    }
    void TearDown() override {
        // The output capture is released before the base teardown tears down the VM it is attached
        // to.
        out_.reset();
        LookupTest::TearDown();
    }
    std::string out() { return out_->take(); }

private:
    std::unique_ptr<OutCapture> out_;
};

const std::string kBannerTop = "\n\u2554" + [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "\u2550";
    return s;
}() + "\u2557\n";
const std::string kBannerTitle = "\u2551  Dictionary Lookup Benchmark (Statistically Valid Sample)     \u2551\n";
// The offset 4 skips the leading newline and the three-byte UTF-8 corner character, and 64*3 bytes
// are the 64 three-byte fill characters of the top line.
const std::string kBannerBottom = "\u255a" + kBannerTop.substr(4, 64 * 3) + "\u255d\n\n";

TEST_F(LookupWordsTest, ShowHeatOptimizationNamesTheStrategyAndPlacesThePercentilesInTheZones) {
    vm()->heat_p25 = 11;
    vm()->heat_p50 = 22;
    vm()->heat_p75 = 33;
    const std::pair<int32_t, std::string> strategies[] = {
        {0, "NAIVE (newest-first search)"},
        {1, "HEAT-AWARE (hot words first)"},
        {7, "UNKNOWN (7)"},
    };
    // Any strategy value other than 0 or 1 is printed as UNKNOWN with its number; the zone lines
    // are built from p25 and p75 only.
    for (const auto& [strategy, line] : strategies) {
        vm()->lookup_strategy.store(strategy);
        w_show_heat_optimization(vm());
        EXPECT_EQ(out(), "\n=== Dictionary Heat Optimization Status ===\n"
                         "Lookup Strategy: " + line + "\n"
                         "Heat Percentile Thresholds:\n"
                         "  25th percentile: 11\n"
                         "  50th percentile: 22\n"
                         "  75th percentile: 33\n"
                         "\nHeat Zones:\n"
                         "  TOP 25%   (hot)   : >= 33 heat\n"
                         "  MIDDLE 50% (warm)  : 11 - 33 heat\n"
                         "  BOTTOM 25% (cool)  : < 11 heat\n"
                         "\n");
    }
}

// The word pops 3 as its iteration count. Each pass is timed by two clock reads, so each lasts
// 1000 ns, shown as 0.001 ms, and equal times give a 0.00% slowdown. The strategy set before the
// call is restored and the stack is left empty.
TEST_F(LookupWordsTest, CompareLookupsTimesBothStrategiesAndRestoresTheStrategy) {
    FakeMonotonic clock;
    vm()->lookup_strategy.store(1);
    vm_push(vm(), 3);
    w_compare_lookups(vm());
    // One step per pass timing; the reorganisation between them reads the clock outside it.
    EXPECT_EQ(out(), "\n=== Dictionary Lookup Comparison ===\n"
                     "Iterations: 3\n"
                     "\nNaive (newest-first) lookup:\n"
                     "Heat-aware lookup:\n"
                     "\n=== Benchmark Results ===\n"
                     "Naive time:      0.001 ms\n"
                     "Heat-aware time: 0.001 ms\n"
                     "Slowdown: 0.00% slower\n"
                     "\n");
    EXPECT_EQ(vm()->lookup_strategy.load(), 1);
    EXPECT_EQ(vm_depth(vm()), 0);
}

TEST_F(LookupWordsTest, BenchDictLookupPrintsTheTierAndTheTimings) {
    FakeMonotonic clock;
    cache()->hits = 7;
    cache()->slots[0] = word("DUP");
    cache()->count = 1;
    vm_push(vm(), 10);
    w_bench_dict_lookup(vm());
    // The two clock reads are 1000 ns apart for 10 lookups. At two decimals that is 0.00 ms in
    // total, 100 ns (0.100 µs) per lookup and 10 / 0.000001 s = 10000000 lookups per second.
    // Counts below 10000 add the warning.
    EXPECT_EQ(out(), "\u26a0\ufe0f  WARNING: 10 iterations < 10,000 (minimum for 95% confidence)\n"
                     "   Consider using >= 100,000 for statistically valid results_run_01_2025_12_08\n\n" +
                         kBannerTop + kBannerTitle + "\u2551  Iterations: 10 (confidence: LOW) [UNRELIABLE]\n" +
                         kBannerBottom +
                         "WALL-CLOCK TIMING:\n"
                         "  Total time:        0.00 ms\n"
                         "  Avg per lookup:    0.100 \u00b5s\n"
                         "  Lookups/sec:       10000000\n"
                         "  (Hot-words cache disabled at compile time)\n\n");
    // The benchmark clears the statistics, with hits back to 0 and cache_min back to its sentinel,
    // but leaves the cached entry in place.
    EXPECT_EQ(cache()->hits, 0u);  // statistics reset, slots kept
    EXPECT_EQ(cache()->count, 1u);
    EXPECT_EQ(cache()->cache_min, INT64_MAX);

    struct Tier {
        int64_t n;
        const char* line;
    };
    // 99999 still falls in the lowest tier; the tier changes only at 100000 and again at 1000000.
    const Tier tiers[] = {
        {10000, "95%) [MINIMUM]\n"},
        {99999, "95%) [MINIMUM]\n"},
        {100000, "99%) [STANDARD]\n"},
        {1000000, "99.9%) [STRESS TEST]\n"},
    };
    for (const Tier& t : tiers) {
        vm_push(vm(), t.n);
        w_bench_dict_lookup(vm());
        const std::string text = out();
        EXPECT_EQ(text.rfind(kBannerTop, 0), 0u) << t.n;  // no warning first
        EXPECT_NE(text.find("(confidence: " + std::string(t.line)), std::string::npos) << t.n;
    }
}

// The state lines follow the switch, which the mode selector turns on and off with L1.
TEST_F(LookupWordsTest, BuildInfoReportsTheCacheSwitchAndItsEntries) {
    std::string rule;
    for (int i = 0; i < 63; ++i) rule += "\u2550";
    // Only the two state values change between reports: "NO" and 0 with the switch off as set up,
    // then "YES" and 1 after enabling it and promoting DUP.
    auto report = [&rule](const std::string& enabled, const std::string& entries) {
        return "\n" + rule + "\nPhysics System Build Configuration\n" + rule +
               "\nHot-Words Cache:     DISABLED\nCache Size:          32 entries\n"
               "Execution Heat Threshold: 50\nReorder Threshold:   100\n\nCurrent State:\n"
               "Cache enabled:       " + enabled + "\nCached entries:      " + entries + " / 32\n\n" + rule + "\n\n";
    };
    w_physics_build_info(vm());
    EXPECT_EQ(out(), report("NO", "0"));
    cache()->cache_enabled.store(1);
    cache_promote(cache(), word("DUP"));
    w_physics_build_info(vm());
    EXPECT_EQ(out(), report("YES", "1"));
}

TEST_F(LookupWordsTest, WithoutACacheTheWordsSaySoAndAFailedCreationIsReported) {
    // The cache is freed and then rebuilt while the allocation-failure switch is armed. The init
    // logs the failure, sets error 1 and leaves the cache null, and clear() drops that error
    // before the words are exercised.
    lookup_vm_teardown(vm());
    LogCapture log;
    log_set_level(LOG_ERROR);
    mem_fail_nth(1);
    lookup_vm_init(vm());
    mem_fail_nth(0);
    log_set_level(LOG_NONE);
    EXPECT_EQ(log_messages(log.text()), "vm_init: hotwords cache alloc failed\n");
    EXPECT_EQ(vm()->error, 1);
    ASSERT_EQ(cache(), nullptr);
    clear();

    // Without a cache the search still resolves names through the dictionary. Each lookup word
    // reports the missing cache in its output instead of raising an error, so error stays 0.
    EXPECT_EQ(find("DUP"), word("DUP"));
    w_physics_reset_stats(vm());
    EXPECT_EQ(out(), "PHYSICS-RESET-STATS: Cache not initialized\n");
    vm_push(vm(), 10000);
    w_bench_dict_lookup(vm());
    EXPECT_EQ(out(), kBannerTop + kBannerTitle + "\u2551  Iterations: 10000 (confidence: 95%) [MINIMUM]\n" +
                         kBannerBottom + "BENCH-DICT-LOOKUP: Cache not initialized\n");
    w_physics_build_info(vm());
    const std::string info = out();
    EXPECT_NE(info.find("\nCurrent State:\nCache enabled:       (not initialized)\n"
                        "Cached entries:      (not initialized)\n\n"),
              std::string::npos);
    EXPECT_EQ(vm()->error, 0);
}

}  // namespace
