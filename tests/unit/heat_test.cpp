// Heat decay arithmetic, the decay sweep's cursor, and heat counting racing the heartbeat's decay.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "physics/heat.h"
#include "physics/window.h"
#include "physics/ssm_config.h"
#include "vm_fixture.h"

namespace {

class HeatTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // The tests move the clock themselves, from 0 as on a VM that never ticked.
        hold_clock();
        set_ticks(0);
        for (DictEntry* e : chain()) e->last_decay_tick.store(0);
        vm()->decay_sweep_cursor = kNoWordId;
        // The mode selector would switch decay on and off at the inline ticks of the tests that
        // run many words; the tests set the switch themselves.
        selector_ = vm()->l8_state;
        vm()->l8_state = nullptr;
        set_decay(true);
    }
    void TearDown() override {
        vm()->l8_state = selector_;
        VmTest::TearDown();
    }
    void set_decay(bool on) { vm()->ssm_config->L3.store(on ? 1 : 0); }
    void set_ticks(uint64_t t) { vm()->heartbeat_ticks.store(t, std::memory_order_relaxed); }
    // Counts uses with use_all (uses per word) while another thread ticks, adds and decays.
    void hammer(const std::vector<DictEntry*>& words, int uses, const std::function<void()>& use_all);

private:
    L8State* selector_ = nullptr;
};

struct DecayCase {
    int64_t heat;
    uint64_t elapsed;
    uint64_t slope;
    int64_t expected;
};

TEST_F(HeatTest, DecayArithmetic) {
    const DecayCase cases[] = {
        // The initial slope of one third: whole units only, the fraction is dropped.
        {10, 0, 0x5555, 10}, {10, 1, 0x5555, 10}, {10, 3, 0x5555, 10}, {10, 4, 0x5555, 9},
        {10, 6, 0x5555, 9},  {10, 7, 0x5555, 8},  {10, 9, 0x5555, 8},  {10, 10, 0x5555, 7},
        // Never below zero; an amount equal to the heat empties it.
        {1, 9, 0x5555, 0}, {5, 5, 0x10000, 0}, {5, 4, 0x10000, 1}, {0, 100, 0x10000, 0},
        // A negative (stored) heat becomes 0 once any whole unit decays, not before.
        {-5, 4, 0x5555, 0}, {-5, 3, 0x5555, -5}, {INT64_MIN, 1, 0x10000, 0},
        {INT64_MAX, 1, 0x10000, INT64_MAX - 1}, {100, 1, UINT64_MAX, 0},
        // The product is taken modulo 2^64 before the shift: 2^48 ticks at slope 1.0 remove nothing.
        {10, uint64_t{1} << 48, 0x10000, 10}, {10, (uint64_t{1} << 48) + 3, 0x10000, 7},
        {10, 5, 0, 10},
    };
    DictEntry* e = word("DUP");
    for (const DecayCase& c : cases) {
        vm()->decay_slope.store(c.slope, std::memory_order_relaxed);
        heat_set(e, c.heat);
        heat_decay(e, c.elapsed, vm());
        EXPECT_EQ(heat_get(e), c.expected) << "heat " << c.heat << " elapsed " << c.elapsed << " slope " << c.slope;
    }
}

TEST_F(HeatTest, DecaySkipsFrozenEntriesAndTheDecaySwitch) {
    DictEntry* e = word("SWAP");
    vm()->decay_slope.store(0x10000, std::memory_order_relaxed);

    heat_set(e, 50);
    dict_change_flags(vm(), e, F_FROZEN, 0);
    heat_decay(e, 10, vm());
    EXPECT_EQ(heat_get(e), 50);
    dict_change_flags(vm(), e, 0, F_FROZEN);

    set_decay(false);
    heat_decay(e, 10, vm());
    EXPECT_EQ(heat_get(e), 50);
    set_decay(true);
    heat_decay(e, 10, vm());
    EXPECT_EQ(heat_get(e), 40);

    heat_decay(nullptr, 10, vm());
    heat_decay(e, 10, nullptr);
    EXPECT_EQ(heat_get(e), 40);
}

TEST_F(HeatTest, TouchDecaysForTheTicksSinceTheLastDecayThenCounts) {
    DictEntry* e = word("OVER");
    vm()->decay_slope.store(0x10000, std::memory_order_relaxed);
    heat_set(e, 100);
    set_ticks(e->last_decay_tick.load() + 30);
    heat_touch(vm(), e);
    EXPECT_EQ(heat_get(e), 71);
    EXPECT_EQ(e->last_decay_tick.load(), vm()->heartbeat_ticks.load());
    heat_touch(vm(), e);  // same tick: no further decay
    EXPECT_EQ(heat_get(e), 72);
}

TEST_F(HeatTest, SweepVisitsSixtyFourEntriesAndResumesAfterThem) {
    const std::vector<DictEntry*> all = chain();
    ASSERT_GT(all.size(), 3u * kDecaySweepBatch);
    vm()->decay_slope.store(0x10000, std::memory_order_relaxed);
    ASSERT_EQ(vm()->decay_sweep_cursor, kNoWordId);

    // Each sweep runs at its own tick, so last_decay_tick tells which sweep visited an entry.
    size_t start = 0;
    for (uint64_t sweep = 1; start < all.size(); ++sweep) {
        set_ticks(sweep);
        decay_sweep(vm());
        const size_t end = std::min(all.size(), start + kDecaySweepBatch);
        for (size_t i = start; i < end; ++i) ASSERT_EQ(all[i]->last_decay_tick.load(), sweep) << "entry " << i;
        if (end < all.size()) {
            ASSERT_EQ(all[end]->last_decay_tick.load(), 0u) << "sweep " << sweep << " went past 64";
            ASSERT_EQ(vm()->decay_sweep_cursor, all[end]->word_id);
        } else {
            ASSERT_EQ(vm()->decay_sweep_cursor, kNoWordId);
        }
        start = end;
    }

    // After the end the next sweep starts at the newest entry again.
    set_ticks(1000);
    decay_sweep(vm());
    EXPECT_EQ(all[0]->last_decay_tick.load(), 1000u);
    EXPECT_EQ(all[kDecaySweepBatch - 1]->last_decay_tick.load(), 1000u);
    EXPECT_NE(all[kDecaySweepBatch]->last_decay_tick.load(), 1000u);
}

TEST_F(HeatTest, SweepDecaysByTheTicksSinceEachEntrysLastDecay) {
    const std::vector<DictEntry*> all = chain();
    vm()->decay_slope.store(0x10000, std::memory_order_relaxed);
    heat_set(all[0], 100);
    heat_set(all[1], 100);
    dict_change_flags(vm(), all[1], F_FROZEN, 0);
    all[2]->last_decay_tick.store(20);
    heat_set(all[2], 100);
    set_ticks(25);
    decay_sweep(vm());
    EXPECT_EQ(heat_get(all[0]), 75);
    EXPECT_EQ(heat_get(all[1]), 100);
    EXPECT_EQ(all[1]->last_decay_tick.load(), 25u);  // frozen entries still move on in time
    EXPECT_EQ(heat_get(all[2]), 95);
    dict_change_flags(vm(), all[1], 0, F_FROZEN);
}

TEST_F(HeatTest, SweepRestartsWhenItsCursorNamesNoEntry) {
    const std::vector<DictEntry*> all = chain();
    // A cursor left on an id whose word is gone.
    const uint32_t free_id = vm()->next_word_id;
    ASSERT_LT(free_id, static_cast<uint32_t>(kMaxWordIds));
    ASSERT_EQ(vm()->word_by_id[free_id], nullptr);
    vm()->decay_sweep_cursor = free_id;
    set_ticks(7);
    decay_sweep(vm());
    EXPECT_EQ(all[0]->last_decay_tick.load(), 7u);
    EXPECT_EQ(vm()->decay_sweep_cursor, all[kDecaySweepBatch]->word_id);

    // An entry without an id where the sweep stops also sends the next sweep to the newest entry.
    const int existing = static_cast<int>(vm()->next_word_id);
    for (int i = 0; i < kMaxWordIds - existing + kDecaySweepBatch + 1; ++i) {
        const std::string name = "W" + std::to_string(i);
        ASSERT_NE(vm_create_word(vm(), name.c_str(), name.size(), nullptr), nullptr);
    }
    const std::vector<DictEntry*> grown = chain();
    ASSERT_EQ(grown[kDecaySweepBatch]->word_id, kNoWordId);
    vm()->decay_sweep_cursor = kNoWordId;
    set_ticks(8);
    decay_sweep(vm());
    EXPECT_EQ(vm()->decay_sweep_cursor, kNoWordId);
    set_ticks(9);
    decay_sweep(vm());
    EXPECT_EQ(grown[0]->last_decay_tick.load(), 9u);
    EXPECT_EQ(grown[kDecaySweepBatch]->last_decay_tick.load(), 0u);
}

// The interpreter thread counts uses while another thread advances the ticks (so the interpreter
// keeps folding its pending uses in and decaying), adds to the atomic heat and takes from it by
// compare-and-swap, the way decay does. With a slope of one unit per tick and heat kept far above
// zero every decay removes exactly its ticks, and the decays of the interpreter thread (its
// catch-ups and its inline sweeps) add up to how far the entry's last decay tick moved, so the final heat must account for every use, add and decay. The uses
// come from heat_touch, or from the access-gated inner loop, which counts them in the TTL (set
// low so that it also runs out and is re-granted on the way).
void HeatTest::hammer(const std::vector<DictEntry*>& words, int uses, const std::function<void()>& use_all) {
    constexpr int64_t kBase = int64_t{1} << 40;
    VM* vm = this->vm();
    vm->decay_slope.store(0x10000, std::memory_order_relaxed);
    // The inference engine would replace the slope at a tick; it runs only once the rolling
    // window is warm, and a window that records nothing stays cold.
    vm->rolling_window.record_below = 0;
    ASSERT_FALSE(window_is_warm(&vm->rolling_window));
    const uint64_t start = vm->heartbeat_ticks.load();
    for (DictEntry* e : words) {
        heat_set(e, kBase);
        dict_set_ttl(e, 1000);
        e->last_decay_tick.store(start);  // decayed up to now
    }

    const size_t n = words.size();
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::vector<int64_t> added(n), removed(n);
    std::thread other([&] {
        for (int r = 0; !done.load() || r < 100; ++r) {
            vm->heartbeat_ticks.fetch_add(1, std::memory_order_relaxed);
            for (size_t i = 0; i < n; ++i) {
                const int64_t k = r % 7 + 1;
                words[i]->execution_heat.fetch_add(k, std::memory_order_relaxed);
                added[i] += k;
                const uint64_t d = r % 5 + 1;
                heat_decay(words[i], d, vm);
                removed[i] += static_cast<int64_t>(d);
            }
            rounds.fetch_add(1);
        }
    });
    while (rounds.load() == 0) std::this_thread::yield();
    use_all();
    done.store(true);
    other.join();

    ASSERT_FALSE(window_is_warm(&vm->rolling_window));
    for (size_t i = 0; i < n; ++i) {
        const auto own_decay = static_cast<int64_t>(words[i]->last_decay_tick.load() - start);
        EXPECT_GT(own_decay, 0) << i;  // the interpreter did fold and decay while the other thread ran
        EXPECT_EQ(heat_get(words[i]), kBase + uses + added[i] - removed[i] - own_decay) << i;
    }
}

TEST_F(HeatTest, NoUseIsLostToConcurrentDecay) {
    constexpr int kUses = 150000;
    const std::vector<DictEntry*> words = {word("DUP"), word("DROP"), word("SWAP"), word("ROT")};
    hammer(words, kUses, [&] {
        for (int n = 0; n < kUses; ++n)
            for (DictEntry* e : words) heat_touch(vm(), e);
    });
}

TEST_F(HeatTest, NoUseCountedByTheInnerLoopIsLostToConcurrentDecay) {
    constexpr int kUses = 150000;
    run(": W1 ; : W2 ; : RUN 0 DO W1 W2 W1 W2 LOOP ;");
    ASSERT_EQ(vm()->error, 0);
    hammer({word("W1"), word("W2")}, 2 * kUses, [&] {
        run("150000 RUN");
        EXPECT_EQ(vm()->error, 0);
    });
}

// The sweep running as the heartbeat would, on advancing ticks, while the interpreter thread
// touches words: frozen words must keep every use, and no heat may go below zero or above its uses.
TEST_F(HeatTest, SweepRacingTouchesKeepsHeatConsistent) {
    constexpr int kUses = 40000;
    DictEntry* frozen[] = {word("DUP"), word("SWAP")};
    DictEntry* live[] = {word("DROP"), word("OVER")};
    for (DictEntry* e : frozen) {
        heat_set(e, 0);
        dict_change_flags(vm(), e, F_FROZEN, 0);
    }
    for (DictEntry* e : live) heat_set(e, 0);
    vm()->decay_slope.store(0x10000, std::memory_order_relaxed);

    std::atomic<bool> done{false};
    std::atomic<int> sweeps{0};
    std::thread heartbeat([&] {
        while (!done.load() || sweeps.load() < 50) {
            vm()->heartbeat_ticks.fetch_add(1, std::memory_order_relaxed);
            decay_sweep(vm());
            sweeps.fetch_add(1);
        }
    });
    while (sweeps.load() == 0) std::this_thread::yield();
    for (int n = 0; n < kUses; ++n) {
        for (DictEntry* e : frozen) heat_touch(vm(), e);
        for (DictEntry* e : live) heat_touch(vm(), e);
    }
    done.store(true);
    heartbeat.join();

    for (DictEntry* e : frozen) {
        EXPECT_EQ(heat_get(e), kUses);
        dict_change_flags(vm(), e, 0, F_FROZEN);
    }
    for (DictEntry* e : live) {
        EXPECT_GE(heat_get(e), 0);
        EXPECT_LE(heat_get(e), kUses);
    }
}

}  // namespace
