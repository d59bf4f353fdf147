// The mode selector: the table's walk, rewards, scores and choice, the regimes, the classifier,
// the four words, its records, and its updates racing the words on a running worker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/heartbeat.h"
#include "physics/heat.h"
#include "physics/inference.h"
#include "physics/l8.h"
#include "physics/lifecycle.h"
#include "physics/l8_words.h"
#include "physics/lookup_words.h"
#include "physics/ssm_config.h"
#include "physics/window.h"
#include "vm/alloc.h"
#include "vm_fixture.h"

namespace {

constexpr uint32_t kRegime2 = 2;  // nothing recorded, no locality events, no reuse: the start-up regime

// A VM whose worker is stopped and whose selector has not updated yet, as at start-up. The tests
// call the handlers directly: no inline tick can run between them.
class L8Test : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        hold_clock();
        l8_vm_teardown(vm());
        ASSERT_TRUE(l8_vm_init(vm()));
        vm()->heartbeat_ticks.store(100);
        vm()->last_inference_tick.store(0);
    }
    void TearDown() override {
        if (vm()->inference_outputs == &outputs_) vm()->inference_outputs = nullptr;
        VmTest::TearDown();
    }

    L8State* state() { return vm()->l8_state; }
    L8Table* table() { return state()->table; }
    SsmConfig* cfg() { return vm()->ssm_config; }
    uint32_t current() { return table()->current.load(); }
    uint32_t& score(uint32_t r, uint32_t c) { return table()->scores[r * kL8Configs + c]; }
    uint32_t& visits(uint32_t r, uint32_t c) { return table()->visits[r * kL8Configs + c]; }
    // The seven flags as a configuration number.
    uint32_t flags() {
        const SsmConfig& c = *cfg();
        return c.L1.load() << 6 | c.L2.load() << 5 | c.L3.load() << 4 | c.L4.load() << 3 | c.L5.load() << 2 |
               c.L6.load() << 1 | c.L7.load();
    }
    uint32_t cache_on() { return vm()->hotwords_cache->cache_enabled.load(); }
    void update() { l8_update(vm()); }
    // An inference run completed on this tick, with the early-exit flag as given.
    void inference_done(bool early) {
        outputs_.early_exit.store(early ? 1 : 0);
        vm()->inference_outputs = &outputs_;
        vm()->last_inference_tick.store(vm()->heartbeat_ticks.load());
    }
    // Every configuration of regime r visited n times, with the given score.
    void visited(uint32_t r, uint32_t n, uint32_t s) {
        for (uint32_t c = 0; c < kL8Configs; ++c) {
            visits(r, c) = n;
            score(r, c) = s;
        }
    }
    void force(int64_t n) {
        vm_push(vm(), n);
        w_l8_table_force(vm());
    }
    void signals(int64_t e, int64_t cv, int64_t t) {
        for (int64_t v : {e, cv, t, int64_t{0}}) vm_push(vm(), v);
        w_l8_update(vm());
    }
    int64_t mode_word() {
        w_l8_mode(vm());
        return vm_pop(vm());
    }
    // Records the IDs in the live window, oldest first.
    void record(const std::vector<uint32_t>& ids) {
        for (uint32_t id : ids) {
            DictEntry e{};
            e.word_id = id;
            window_record(&vm()->rolling_window, &e);
        }
    }

    InferenceOutputs outputs_{};
};

// ---- the table ----------------------------------------------------------------------------------

TEST_F(L8Test, PriorsStartEveryRegimeAndConfiguration17IsInForce) {
    EXPECT_EQ(table()->config_count, kL8Configs);
    EXPECT_EQ(table()->regime_count, kL8Regimes);
    EXPECT_EQ(current(), 17u);
    EXPECT_EQ(flags(), 0u);  // cache, decay and both inferences off
    EXPECT_EQ(state()->mode.load(), 0);
    struct Prior {
        uint32_t config;
        uint32_t prior;
    };
    const Prior priors[] = {
        {17, 0xCCCC}, {23, 0xCCCC}, {35, 0xCCCC}, {39, 0xCCCC}, {49, 0xCCCC},
        {0, 0x6666},  {22, 0x6666}, {48, 0x6666}, {127, 0xCCC}, {72, 0xCCC},  // L1 and L4
        {64, 0x1999}, {8, 0x1999},  {121, 0xCCC},  {55, 0x6666}, {113, 0x1999}, {15, 0x1999},
    };
    for (const Prior& p : priors) {
        EXPECT_EQ(l8_prior_score(p.config), p.prior) << p.config;
        EXPECT_EQ(table()->rows[p.config].prior, p.prior) << p.config;
        for (uint32_t r = 0; r < kL8Regimes; ++r) EXPECT_EQ(score(r, p.config), p.prior) << r << " " << p.config;
    }
    for (uint32_t c = 0; c < kL8Configs; ++c) {
        EXPECT_EQ(table()->rows[c].bits, c);
        EXPECT_EQ(table()->rows[c].used, 0);
    }
}

TEST_F(L8Test, TheFirstTickRewards17ThenTheWalkTriesEveryConfigurationInAscendingOrder) {
    {
        LogCapture log;
        log_set_level(LOG_DEBUG);
        update();
        log_set_level(LOG_NONE);
        EXPECT_EQ(log_messages(log.text()),
                  "L8[TABLE]: Config 17 \u2192 0 regime=2 score=26214 L1=0 L2=0 L3=0 L4=0 L5=0 L6=0 L7=0\n");
    }
    EXPECT_EQ(table()->current_regime.load(), kRegime2);
    EXPECT_EQ(visits(kRegime2, 17), 1u);
    EXPECT_EQ(score(kRegime2, 17), (0xCCCCu * 0xFD71u) >> 16);  // kept 0.99 of it, no reward
    EXPECT_EQ(table()->rows[17].used, 1);
    EXPECT_EQ(current(), 0u);

    std::vector<uint32_t> walked = {current()};
    for (int i = 0; i < 126; ++i) {
        update();
        walked.push_back(current());
        // The flags, the mode and the cache follow the configuration at every step.
        ASSERT_EQ(flags(), current());
        ASSERT_EQ(state()->mode.load(), l8_config_mode(current()));
        ASSERT_EQ(cache_on(), cfg()->L1.load());
    }
    std::vector<uint32_t> expected;
    for (uint32_t c = 0; c < kL8Configs; ++c)
        if (c != 17) expected.push_back(c);
    EXPECT_EQ(walked, expected);

    // All rewarded once, all with their prior times 0.99 (no reward without an inference run for
    // a first use): of the five priors of 0.8 the lowest wins the tie.
    update();
    EXPECT_EQ(table()->regime_visits[kRegime2], kL8Configs);
    for (uint32_t c = 0; c < kL8Configs; ++c) EXPECT_EQ(visits(kRegime2, c), 1u) << c;
    EXPECT_EQ(current(), 17u);
    EXPECT_EQ(flags(), 17u);  // L3 and L7: decay on, cache off
    EXPECT_EQ(cache_on(), 0u);
    for (uint32_t r = 0; r < kL8Regimes; ++r)
        EXPECT_EQ(table()->regime_visits[r], r == kRegime2 ? kL8Configs : 0u) << r;
}

TEST_F(L8Test, ModeFollowsTheTablesChoiceFromL2L3L5L6) {
    struct Case {
        uint32_t config;
        int32_t mode;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 2}, {16, 4}, {32, 8}, {0x76, 15}, {0x49, 0}, {17, 4}};
    for (const Case& c : cases) EXPECT_EQ(l8_config_mode(c.config), c.mode) << c.config;
    // L8-MODE stays 0 while the walk is on configurations without any of the four.
    update();
    EXPECT_EQ(mode_word(), 0);  // configuration 0
    update();
    EXPECT_EQ(mode_word(), 0);  // configuration 1: L7 only
    update();
    EXPECT_EQ(mode_word(), 1);  // configuration 2: L6
}

struct RewardCase {
    const char* what;
    L8Row row;
    uint32_t config;
    bool inferred;
    bool early;
    uint32_t window_size;
    uint32_t reuse;
    int64_t reward;
};

TEST_F(L8Test, RewardsFollowTheInferenceAndHowFarTheWindowMoved) {
    const L8Row unused{};
    const L8Row at_4096{0, 1, {}, 0, 1, 4096, 0};
    const L8Row at_100{0, 1, {}, 0, 1, 100, 0};
    const L8Row half_reuse{0, 1, {}, 0, 1, 4096, 0x8000};
    const RewardCase cases[] = {
        {"no inference bits, no run", at_4096, 0x71, false, true, 0, 0x10000, 0},
        {"no inference bits, early exit", unused, 0x41, true, true, 4096, 0, 16384},
        {"no inference bits, full run", unused, 0, true, false, 4096, 0, -16384},
        {"first use, no run", unused, 4, false, false, 4096, 0, 0},
        {"first use, early exit", unused, 2, true, true, 4096, 0, 16384},
        {"first use, full run", unused, 6, true, false, 4096, 0, -16384},
        {"window unchanged, no run", at_4096, 4, false, false, 4096, 0, 12288},
        {"window unchanged, early exit", at_4096, 2, true, true, 4096, 0, 16384},
        {"window unchanged, full run", at_4096, 6, true, false, 4096, 0, 8192},
        {"half the size again", at_100, 4, false, false, 150, 0, 3599},
        {"half the size less", at_100, 4, false, false, 50, 0, 3599},
        {"size and reuse both half", half_reuse, 2, true, true, 2048, 0, 4096},
        {"as far as can be, no run", at_4096, 4, false, false, 0, 0x10000, -12287},
        {"as far as can be, full run", at_4096, 4, true, false, 0, 0x10000, -16383},
        {"size from nothing counts as no change", {0, 1, {}, 0, 1, 0, 0}, 4, false, false, 4096, 0, 12288},
    };
    for (const RewardCase& c : cases)
        EXPECT_EQ(l8_reward(c.row, c.config, c.inferred, c.early, c.window_size, c.reuse), c.reward) << c.what;

    // Any row and any window: within -0.25..+0.25.
    uint64_t x = 0x9E3779B97F4A7C15;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    const uint32_t edges[] = {0, 1, 0x7FFF, 0x10000, 0x10001, 4096, UINT32_MAX - 1, UINT32_MAX};
    for (int i = 0; i < 20000; ++i) {
        L8Row row{};
        row.used = static_cast<uint8_t>(next() & 1);
        row.window_size = i % 3 == 0 ? edges[next() % 8] : static_cast<uint32_t>(next());
        row.reuse = i % 5 == 0 ? edges[next() % 8] : static_cast<uint32_t>(next());
        const uint32_t ws = i % 7 == 0 ? edges[next() % 8] : static_cast<uint32_t>(next());
        const uint32_t reuse = i % 2 == 0 ? edges[next() % 8] : static_cast<uint32_t>(next());
        const int64_t r = l8_reward(row, static_cast<uint32_t>(next() % 128), (next() & 1) != 0, (next() & 1) != 0,
                                    ws, reuse);
        ASSERT_GE(r, -16384) << i;
        ASSERT_LE(r, 16384) << i;
    }
}

TEST_F(L8Test, AnUpdateRewardsTheConfigurationInForceWithinZeroTo0xFFFF) {
    vm()->rolling_window.effective_window_size.store(4096);
    struct Case {
        const char* what;
        uint32_t before;
        bool full_run_far_away;  // else the window has not moved: +0.1875
        uint32_t after;
    };
    const Case cases[] = {
        {"a reward on top of the ceiling", 0xFFFF, false, 0xFFFF},
        {"any stored score", UINT32_MAX, false, 0xFFFF},
        {"a reward", 0x1000, false, ((0x1000u * 0xFD71u) >> 16) + 12288},
        {"a penalty below the floor", 100, true, 0},
        {"a penalty", 0x8000, true, ((0x8000u * 0xFD71u) >> 16) - 16383},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        force(4);  // L5
        L8Row& row = table()->rows[4];
        row.used = 1;
        row.window_size = c.full_run_far_away ? 1 : 4096;
        row.reuse = c.full_run_far_away ? 0x10000 : 0;
        score(kRegime2, 4) = c.before;
        if (c.full_run_far_away) inference_done(false);
        update();
        vm()->last_inference_tick.store(0);
        EXPECT_EQ(score(kRegime2, 4), c.after);
        EXPECT_EQ(row.window_size, 4096u);
        EXPECT_EQ(row.reuse, 0u);
    }
    EXPECT_EQ(visits(kRegime2, 4), 5u);
    EXPECT_EQ(table()->rows[4].uses, 5u);

    // Counts saturate rather than wrap (a wrapped visit count would make the configuration look
    // untried).
    force(4);
    visits(kRegime2, 4) = UINT32_MAX;
    table()->regime_visits[kRegime2] = UINT32_MAX;
    table()->rows[4].uses = UINT32_MAX;
    update();
    EXPECT_EQ(visits(kRegime2, 4), UINT32_MAX);
    EXPECT_EQ(table()->regime_visits[kRegime2], UINT32_MAX);
    EXPECT_EQ(table()->rows[4].uses, UINT32_MAX);
}

TEST_F(L8Test, TiesGoToTheLowerConfigurationAndAnUnchangedChoiceLogsNothing) {
    // Visited far more often than the exploration term: no bonus anywhere.
    visited(kRegime2, 1000000, 0);
    table()->regime_visits[kRegime2] = 1000;
    score(kRegime2, 9) = 0x8000;
    score(kRegime2, 5) = 0x8000;
    force(127);
    update();
    EXPECT_EQ(current(), 5u);
    score(kRegime2, 9) = 0xFFFF;
    score(kRegime2, 5) = 0xFFFF;
    force(127);
    update();
    EXPECT_EQ(current(), 5u);
    // An unvisited configuration is worth as much as a full score, and is lower.
    force(127);
    visits(kRegime2, 3) = 0;
    update();
    EXPECT_EQ(current(), 3u);

    // The configuration in force stays when it is still the best.
    visited(kRegime2, 1000000, 0);
    score(kRegime2, 0) = 0xFFFF;
    force(0);
    LogCapture log;
    log_set_level(LOG_DEBUG);
    update();
    log_set_level(LOG_NONE);
    EXPECT_EQ(current(), 0u);
    EXPECT_EQ(log.text(), "");
}

TEST_F(L8Test, TheExplorationTermFavoursConfigurationsTriedLess) {
    struct Term {
        uint32_t regime_visits;
        uint32_t term;
    };
    const Term terms[] = {{0, 0},          {1, 0},          {2, 0xB172},     {3, 0xB172},
                          {4, 2 * 0xB172}, {128, 7 * 0xB172}, {1000, 9 * 0xB172}, {UINT32_MAX, 31 * 0xB172}};
    for (const Term& t : terms) EXPECT_EQ(l8_exploration(t.regime_visits), t.term) << t.regime_visits;

    struct Value {
        uint32_t score;
        uint32_t visits;
        uint32_t exploration;
        uint32_t value;
    };
    const Value values[] = {
        {0, 0, 0, 0xFFFF},                        // untried
        {0x1234, 5, 4, 0x1234},                   // tried more often than the term
        {0x1000, 1, 7 * 0xB172, 0x1000 + 563 * 0x199A / 256},  // sqrt(317982) = 563.9
        {0x1000, 7 * 0xB172, 7 * 0xB172, 0x1000 + 0x199A / 256},
        {0xFFF0, 1, 7 * 0xB172, 0xFFFF},          // capped
        {UINT32_MAX, 1, 31 * 0xB172, 0xFFFF},
        {0, UINT32_MAX, UINT32_MAX, 25},
    };
    for (const Value& v : values)
        EXPECT_EQ(l8_choice_value(v.score, v.visits, v.exploration), v.value) << v.score << " " << v.visits;

    // A configuration tried once beats a better-scoring one tried a hundred thousand times.
    visited(kRegime2, 1000000, 0);
    table()->regime_visits[kRegime2] = 1000;  // ln 1000: 0x63CF2
    score(kRegime2, 3) = 0x8000;
    visits(kRegime2, 3) = 1;
    score(kRegime2, 5) = 0xA000;
    visits(kRegime2, 5) = 100000;
    force(127);
    update();
    EXPECT_EQ(current(), 3u);
    force(127);
    visits(kRegime2, 3) = 100000;
    update();
    EXPECT_EQ(current(), 5u);
}

TEST_F(L8Test, TheRegimeComesFromTheWindowSizeLocalityAndReuse) {
    struct Case {
        const char* what;
        uint32_t window_size;
        std::vector<uint32_t> ids;
        uint64_t events;
        uint64_t misses;
        uint32_t regime;
    };
    const std::vector<uint32_t> distinct = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<uint32_t> same(32, 7);
    const Case cases[] = {
        {"nothing recorded: no window signal", 4096, {}, 0, 0, 2},
        {"a full window, few locality hits", 4096, distinct, 10, 9, 4},
        {"three quarters, every event a hit", 3072, same, UINT64_MAX, 0, 7},
        {"under three quarters, reuse", 3071, same, 0, 0, 3},
        {"more misses than events", 4096, same, 4, 8, 5},
        {"a size set far out of range", UINT32_MAX, distinct, 100, 90, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window_destroy(&vm()->rolling_window);
        ASSERT_TRUE(window_create(&vm()->rolling_window));
        record(c.ids);
        window_publish(&vm()->rolling_window, true);  // as the tick does before the update
        vm()->rolling_window.effective_window_size.store(c.window_size);
        vm()->locality_events.store(c.events);
        vm()->locality_misses.store(c.misses);
        update();
        EXPECT_EQ(table()->current_regime.load(), c.regime);
        EXPECT_EQ(table()->regime_visits[c.regime], 1u);
        table()->regime_visits[c.regime] = 0;
    }
}

TEST_F(L8Test, ReuseCountsIdsSeenAmongTheEightBefore) {
    std::vector<uint32_t> ring(kWindowSlots, 0);
    // The IDs as the last recorded, oldest first, ending at `position`.
    auto view = [&ring](const std::vector<uint32_t>& ids, uint32_t position, uint64_t total) {
        for (size_t i = 0; i < ids.size(); ++i)
            ring[(position - ids.size() + i) & (kWindowSlots - 1)] = ids[i];
        return WindowView{ring.data(), position, total, kWindowSlots, 0};
    };
    std::vector<uint32_t> period8, period9, distinct;
    for (uint32_t i = 0; i < 32; ++i) {
        period8.push_back(i % 8);
        period9.push_back(i % 9);
        distinct.push_back(100 + i);
    }
    EXPECT_EQ(l8_reuse(view(period8, 40, 40)), 0x10000u);  // each ID 8 back: seen
    EXPECT_EQ(l8_reuse(view(period9, 40, 40)), 0u);         // each ID 9 back: not
    EXPECT_EQ(l8_reuse(view(distinct, 40, 40)), 0u);
    // Twelve recorded: positions 8..11, of which two repeat.
    EXPECT_EQ(l8_reuse(view({1, 2, 3, 4, 5, 6, 7, 8, 1, 9, 8, 10}, 12, 12)), 0x8000u);
    // Only the last 32 count, read across the ring's end.
    std::vector<uint32_t> wrapped(32, 5);
    wrapped.insert(wrapped.begin(), 9);
    EXPECT_EQ(l8_reuse(view(wrapped, 3, 5000)), 0x10000u);
    EXPECT_EQ(l8_reuse(view(wrapped, 3, 8)), 0u);  // at most eight recorded
    EXPECT_EQ(l8_reuse(WindowView{nullptr, 0, 5000, kWindowSlots, 1}), 0u);
}

// ---- the classifier -----------------------------------------------------------------------------

TEST_F(L8Test, TheClassifierAdoptsACandidateSeenFiveTimesInARow) {
    struct Case {
        double e, cv, t;
        int32_t mode;
    };
    const Case cases[] = {
        {0.8, 0.2, 0.6, 15}, {0, 0, 0, 0},     {0.75, 0, 0, 8},         {0, 0, 0.5, 4},
        {0, 0.15, 0.3, 3},   {0, 0.15, 0.29, 2}, {0.74, 0.14, 0.49, 0}, {-1, 1e300, -1e300, 2},
        {NAN, NAN, NAN, 0},  {1, 1, 1, 15},
    };
    L8State* s = state();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.e) + " " + std::to_string(c.cv) + " " + std::to_string(c.t));
        // From a different mode and candidate.
        s->mode.store(c.mode ^ 5);
        s->candidate.store(static_cast<uint32_t>(c.mode ^ 5));
        s->stable_count.store(3);
        for (int i = 1; i <= 4; ++i) {
            l8_classify(c.e, c.cv, c.t, s);
            EXPECT_EQ(s->mode.load(), c.mode ^ 5) << i;
            EXPECT_EQ(s->stable_count.load(), static_cast<uint32_t>(i));
        }
        l8_classify(c.e, c.cv, c.t, s);
        EXPECT_EQ(s->mode.load(), c.mode);
        EXPECT_EQ(s->stable_count.load(), 0u);
        EXPECT_EQ(s->candidate.load(), static_cast<uint32_t>(c.mode));
    }
    // A different candidate in between starts the count again.
    s->mode.store(0);
    for (int i = 0; i < 4; ++i) l8_classify(0.8, 0.2, 0.6, s);
    l8_classify(0, 0, 0, s);
    for (int i = 0; i < 4; ++i) l8_classify(0.8, 0.2, 0.6, s);
    EXPECT_EQ(s->mode.load(), 0);
    l8_classify(0.8, 0.2, 0.6, s);
    EXPECT_EQ(s->mode.load(), 15);

    const char* names[] = {"C0_MINIMAL", "C4_TEMPORAL", "C14_FULL_ADAPTIVE_NO_DECAY_INF", "C15_FULL_ADAPTIVE"};
    const int32_t modes[] = {0, 4, 14, 15};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(l8_mode_name(modes[i]), names[i]);
    EXPECT_STREQ(l8_mode_name(16), "UNKNOWN");
    EXPECT_STREQ(l8_mode_name(-1), "UNKNOWN");
}

// Without its table the selector classifies the runtime's signals on every update.
TEST_F(L8Test, WithoutATableTheUpdateClassifiesAndSetsTheFourModeFlags) {
    l8_vm_teardown(vm());
    mem_fail_nth(2);  // the state, then not its table
    ASSERT_TRUE(l8_vm_init(vm()));
    mem_fail_nth(0);
    ASSERT_EQ(state()->table, nullptr);
    cfg()->L1.store(1);
    cfg()->L4.store(1);
    cfg()->L7.store(1);
    // Nothing recorded (0), no locality events (0.5), the initial slope (1 / 0.33, at most 1):
    // C7, whose flags are L3, L5, L6.
    LogCapture log;
    log_set_level(LOG_DEBUG);
    for (int i = 0; i < 4; ++i) update();
    EXPECT_EQ(state()->mode.load(), 0);
    EXPECT_EQ(flags(), 0x49u);
    update();
    log_set_level(LOG_NONE);
    EXPECT_EQ(state()->mode.load(), 7);
    EXPECT_EQ(flags(), 0x49u | 0x16u);
    EXPECT_EQ(cache_on(), 1u);
    EXPECT_EQ(log_messages(log.text()),
              "L8[LOOM]: Mode C0_MINIMAL \u2192 C7_FULL_INFERENCE (entropy=0.00, cv=0.50, temporal=1.00)\n");

    // A steeper slope takes the stability down: C3, which clears L3.
    vm()->decay_slope.store(0x28000);  // 2.5 per tick: stability 0.4
    for (int i = 0; i < 5; ++i) update();
    EXPECT_EQ(state()->mode.load(), 3);
    EXPECT_EQ(flags(), 0x49u | 0x06u);
    // The words work without the table, except the one that needs it.
    force(17);
    EXPECT_EQ(flags(), 0x49u | 0x06u);
    EXPECT_EQ(vm()->dsp, -1);
}

// ---- the records ----------------------------------------------------------------------------------

TEST_F(L8Test, EveryFailedAllocationIsReportedOrDegradesAndNothingLeaks) {
    l8_vm_teardown(vm());
    const uint64_t bytes = mem_stats().bytes_in_use;
    struct Case {
        uint64_t nth;
        const char* log;
        bool table;
    };
    const Case cases[] = {
        {1, "vm_init: SSM L8 state alloc failed\n", false},
        {2, "", false},  // the table record
        {3, "", false},  // its rows
        {4, "", false},  // scores
        {5, "", false},  // visits
        {6, "", false},  // regime visits
        {7, "vm_init: SSM config alloc failed\n", true},
        {8, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nth);
        clear();
        LogCapture log;
        log_set_level(LOG_ERROR);
        mem_fail_nth(c.nth);
        const bool ok = l8_vm_init(vm());
        mem_fail_nth(0);
        log_set_level(LOG_NONE);
        EXPECT_EQ(log_messages(log.text()), c.log);
        EXPECT_EQ(ok, *c.log == '\0');
        EXPECT_EQ(vm()->error, *c.log == '\0' ? 0 : 1);
        if (c.nth > 1) {
            EXPECT_EQ(state()->table != nullptr, c.table);
        }
        if (ok && state()->table != nullptr) {
            l8_update(vm());
            EXPECT_EQ(current(), 0u);
        } else if (ok) {
            for (int i = 0; i < 5; ++i) l8_update(vm());
            EXPECT_EQ(state()->mode.load(), 7);
        }
        l8_vm_teardown(vm());
        EXPECT_EQ(vm()->l8_state, nullptr);
        EXPECT_EQ(vm()->ssm_config, nullptr);
        EXPECT_EQ(mem_stats().bytes_in_use, bytes);
    }
    clear();
    // Without a state or configuration an update and every word change nothing.
    l8_update(vm());
    signals(1, 2, 3);
    w_l8_apply(vm());
    force(5);
    EXPECT_EQ(mode_word(), 0);
    EXPECT_EQ(vm()->dsp, -1);
    EXPECT_EQ(vm()->error, 0);
    ASSERT_TRUE(l8_vm_init(vm()));
}

// ---- the words ------------------------------------------------------------------------------------

TEST_F(L8Test, TableForceTakesItsNumberModulo128AndSetsAllSevenFlags) {
    struct Case {
        int64_t n;
        uint32_t config;
    };
    const Case cases[] = {{128, 0}, {200, 72}, {17, 17}, {-1, 127}, {INT64_MIN, 0}, {INT64_MAX, 127}, {0x7F, 127}};
    for (const Case& c : cases) {
        force(c.n);
        EXPECT_EQ(current(), c.config) << c.n;
        EXPECT_EQ(flags(), c.config) << c.n;
    }
    EXPECT_EQ(vm()->error, 0);
    // On an empty stack: the error flag, then configuration 0.
    w_l8_table_force(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(current(), 0u);
    EXPECT_EQ(flags(), 0u);
    clear();
}

TEST_F(L8Test, Configuration17TurnsDecayOnAndTheCacheOff) {
    force(127);
    vm()->hotwords_cache->cache_enabled.store(1);
    DictEntry* e = word("DUP");
    vm()->decay_slope.store(0x10000);
    force(0);
    heat_set(e, 50);
    heat_decay(e, 10, vm());
    EXPECT_EQ(heat_get(e), 50);  // decay off
    force(17);
    EXPECT_EQ(cfg()->L3.load(), 1u);
    EXPECT_EQ(cfg()->L7.load(), 1u);
    EXPECT_EQ(cfg()->L1.load(), 0u);
    EXPECT_EQ(flags(), 17u);
    heat_decay(e, 10, vm());
    EXPECT_EQ(heat_get(e), 40);
    // The cache follows L1 at the next update; with a table whose best is 17, that is off.
    visited(kRegime2, 1000000, 0);
    score(kRegime2, 17) = 0xFFFF;
    update();
    EXPECT_EQ(current(), 17u);
    EXPECT_EQ(cache_on(), 0u);
}

TEST_F(L8Test, ApplyAfterMode4SetsL3AndClearsL2L5L6) {
    cfg()->L1.store(1);
    cfg()->L2.store(1);
    cfg()->L4.store(1);
    cfg()->L5.store(1);
    cfg()->L6.store(1);
    cfg()->L7.store(1);
    for (int i = 0; i < 5; ++i) signals(0, 0, 0x8000);  // t = 0.5 alone: C4_TEMPORAL
    ASSERT_EQ(mode_word(), 4);
    EXPECT_EQ(flags(), 0x6Fu);  // L8-UPDATE changes the mode only
    w_l8_apply(vm());
    EXPECT_EQ(flags(), 0x59u);  // L1, L3, L4, L7
    EXPECT_EQ(current(), 17u);  // nor does either touch the table
    EXPECT_EQ(vm()->error, 0);
}

TEST_F(L8Test, UpdateWordTakesFourQ4816SignalsAndCountsMissingOnesAsZero) {
    for (int i = 0; i < 4; ++i) signals(52428, 13107, 39321);  // 0.8 0.2 0.6
    EXPECT_EQ(mode_word(), 0);
    signals(52428, 13107, 39321);
    EXPECT_EQ(mode_word(), 15);
    for (int i = 0; i < 5; ++i) signals(0, 0, 0);
    EXPECT_EQ(mode_word(), 0);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->dsp, -1);
    // Two cells: they are t and x; e and cv count as 0. t = 0.5: C4.
    for (int i = 0; i < 5; ++i) {
        vm_push(vm(), 0x8000);
        vm_push(vm(), 99);
        w_l8_update(vm());
        EXPECT_EQ(vm()->error, 1);
        EXPECT_EQ(vm()->dsp, -1);
        clear();
    }
    EXPECT_EQ(mode_word(), 4);
    // Signals far out of range still classify.
    for (int i = 0; i < 5; ++i) signals(INT64_MAX, INT64_MIN, INT64_MAX);
    EXPECT_EQ(mode_word(), 12);
    // L8-MODE on a full stack.
    for (int i = 0; i < kStackCells; ++i) vm_push(vm(), i);
    w_l8_mode(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->data_stack[kStackCells - 1], kStackCells - 1);
    clear();
}

TEST_F(L8Test, ResetStatsZeroesTheLocalityCounters) {
    OutCapture out(vm());
    vm()->locality_events.store(12);
    vm()->locality_misses.store(5);
    w_physics_reset_stats(vm());
    EXPECT_EQ(out.text(), "Cache statistics reset.\n");
    EXPECT_EQ(vm()->locality_events.load(), 0u);
    EXPECT_EQ(vm()->locality_misses.load(), 0u);
}

TEST_F(L8Test, EveryHeartbeatTickEndsWithAnUpdate) {
    heartbeat_tick(vm());
    EXPECT_EQ(visits(kRegime2, 17), 1u);
    EXPECT_EQ(current(), 0u);
    heartbeat_tick(vm());
    EXPECT_EQ(current(), 1u);
    EXPECT_EQ(flags(), 1u);
}

// ---- racing the worker ----------------------------------------------------------------------------

// The worker updates at its fastest period while the words set the same flags, the mode and the
// configuration, and the interpreter dispatches and searches with the cache switching under it:
// every result stays exact, every flag 0 or 1 (and the thread sanitizer build finds no race).
class L8RaceTest : public VmTest {};

TEST_F(L8RaceTest, TheSelectorsUpdatesRaceTheWordsAndTheSearches) {
    ASSERT_NE(vm()->heartbeat_worker, nullptr);
    heartbeat_set_period(vm(), kTickPeriodFloorNs);
    run(": SQ DUP * ;  : ACC 0 SWAP 0 DO I SQ + LOOP ;");
    ASSERT_EQ(vm()->error, 0);
    const uint64_t t0 = vm()->heartbeat_ticks.load();
    for (int r = 0; r < 300 || (vm()->heartbeat_ticks.load() - t0 <= 200 && r < 30000); ++r) {
        const std::string n = std::to_string(r);
        run(n + " L8-TABLE-FORCE  52428 13107 39321 0 L8-UPDATE L8-APPLY  200 ACC  L8-MODE");
        ASSERT_EQ(vm()->error, 0) << "round " << r;
        ASSERT_EQ(vm()->dsp, 1) << "round " << r;
        ASSERT_EQ(vm()->data_stack[0], 2646700) << "round " << r;  // 0^2 + ... + 199^2
        ASSERT_GE(vm()->data_stack[1], 0);
        ASSERT_LE(vm()->data_stack[1], 15);
        const SsmConfig& c = *vm()->ssm_config;
        for (const auto* f : {&c.L1, &c.L2, &c.L3, &c.L4, &c.L5, &c.L6, &c.L7}) ASSERT_LE(f->load(), 1u);
        clear();
    }
    heartbeat_stop(vm());
    EXPECT_GT(vm()->heartbeat_ticks.load() - t0, 200u);
    EXPECT_LT(vm()->l8_state->table->current.load(), kL8Configs);
}

}  // namespace
