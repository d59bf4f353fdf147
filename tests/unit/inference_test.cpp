// The inference engine: the decay-slope fit and the window-width inference on given series, one
// engine run over a VM's window (early exit, validation, application), the rate adaptation, and
// the INFER- words on bad arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "physics/heat.h"
#include "physics/inference.h"
#include "physics/q48.h"
#include "physics/ssm_config.h"
#include "physics/window.h"
#include "vm/dict.h"
#include "vm_fixture.h"

namespace {

TEST(DecaySlopeFit, ShortAndConstantSeriesHaveNoSlope) {
    const uint64_t one[] = {300};
    EXPECT_EQ(decay_slope_fit(one, 0), 0u);
    EXPECT_EQ(decay_slope_fit(one, 1), 0u);
    const std::vector<uint64_t> flat(50, 12345);
    EXPECT_EQ(decay_slope_fit(flat.data(), flat.size()), 0u);
    // 0 and exactly 1.0 count as a logarithm of 0.
    const uint64_t zeros_and_ones[] = {0, kQOne, 0, kQOne};
    EXPECT_EQ(decay_slope_fit(zeros_and_ones, 4), 0u);
}

TEST(DecaySlopeFit, HalvingSeriesFallsByLn2PerStep) {
    // 16.0, 8.0, ... : the logarithms are exact multiples of ln 2, so the fit is exact.
    std::vector<uint64_t> y;
    for (int i = 0; i < 8; ++i) y.push_back(uint64_t{1} << (20 - i));
    EXPECT_EQ(decay_slope_fit(y.data(), y.size()), kQLn2);
    // The slope is absolute: a doubling series gives the same.
    std::vector<uint64_t> rising(y.rbegin(), y.rend());
    EXPECT_EQ(decay_slope_fit(rising.data(), rising.size()), kQLn2);
}

TEST(DecaySlopeFit, SmallHeatsFitTheirLogarithms) {
    // ln(300/65536), ln(200/65536), ln(100/65536): a slope of (ln 3) / 2, about 0.549 per step.
    const uint64_t y[] = {300, 200, 100};
    const uint64_t slope = decay_slope_fit(y, 3);
    EXPECT_NEAR(static_cast<double>(slope) / 65536.0, 0.5493, 0.002);
}

TEST(DecaySlopeFit, ExtremeValuesStayDefined) {
    const uint64_t y[] = {~uint64_t{0}, 1, uint64_t{1} << 63, 0x7FFFFFFFFFFFFFFF, 2};
    (void)decay_slope_fit(y, 5);  // UBSan watches the arithmetic; any result is acceptable
    SUCCEED();
}

// The engine computes the variance of a window from its distinct words' heats and counts; that
// must be q_variance of the series written out, bit for bit, saturation and wrapping included.
TEST(CountedVariance, MatchesTheSeriesWrittenOut) {
    const std::vector<std::vector<uint64_t>> value_sets = {
        {0}, {5, 7}, {100, 200, 300}, {0, 1, 65535, 65536, 1u << 20},
        {uint64_t{1} << 31, 3},                       // a sum that reaches 2^32: mean saturates
        {uint64_t{1} << 40, 0, 12},                   // deviations whose squares wrap
        {~uint64_t{0}, uint64_t{1} << 63, 0x7FFFFFFFFFFFFFFF},
    };
    const std::vector<uint32_t> count_sets[] = {{1}, {1, 3}, {2, 1, 7}, {1000, 1, 2, 3, 4000}, {3, 9}, {1, 2, 40}, {1, 1, 1}};
    for (size_t k = 0; k < value_sets.size(); ++k) {
        const std::vector<uint64_t>& values = value_sets[k];
        const std::vector<uint32_t>& counts = count_sets[k];
        std::vector<uint64_t> series;
        for (size_t j = 0; j < values.size(); ++j) series.insert(series.end(), counts[j], values[j]);
        EXPECT_EQ(q_variance_counted(values.data(), counts.data(), values.size()),
                  q_variance(series.data(), series.size()))
            << "set " << k;
    }
    EXPECT_EQ(q_variance_counted(nullptr, nullptr, 0), 0u);
}

TEST(WindowWidthInfer, ShortSeriesGiveTheirCount) {
    std::vector<uint64_t> y(255, 7);
    EXPECT_EQ(window_width_infer(y.data(), 3), 3u);
    EXPECT_EQ(window_width_infer(y.data(), 255), 255u);
    // 700 values: no width leaves three blocks, so none is accepted.
    std::vector<uint64_t> z(700);
    for (size_t i = 0; i < z.size(); ++i) z[i] = i * i;
    EXPECT_EQ(window_width_infer(z.data(), z.size()), 700u);
}

TEST(WindowWidthInfer, IdenticalBlocksGiveTheSmallestWidth) {
    std::vector<uint64_t> y;
    for (int block = 0; block < 3; ++block)
        for (uint64_t i = 0; i < 256; ++i) y.push_back(i * 3);
    EXPECT_EQ(window_width_infer(y.data(), y.size()), 256u);
}

TEST(WindowWidthInfer, BlocksOfVeryDifferentSpreadAreRejected) {
    // 1024 values in four blocks of 256 whose spreads differ by factors of ten: no width up to
    // 1024 / 3 sees homogeneous blocks, and the cap (all values) comes back.
    std::vector<uint64_t> y;
    const uint64_t spread[] = {1, 10, 100, 1000};
    for (uint64_t s : spread)
        for (uint64_t i = 0; i < 256; ++i) y.push_back((i % 2) * s);
    EXPECT_EQ(window_width_infer(y.data(), y.size()), 1024u);
}

class InferenceTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        hold_clock();  // the engine runs only when a test runs it
        // Both inferences on, whatever configuration the mode selector had reached.
        if (SsmConfig* cfg = vm()->ssm_config) {
            cfg->L5.store(1);
            cfg->L6.store(1);
        }
    }
    // Fills the window with n records of the given entries in turn, so that it is warm and stale.
    void fill_window(const std::vector<DictEntry*>& entries, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) window_record(&vm()->rolling_window, entries[i % entries.size()]);
    }
    InferenceOutputs* outputs() { return inference_outputs_obtain(vm()); }
};

TEST_F(InferenceTest, FetchWordsPushZeroBeforeAnyRun) {
    run("INFER-WINDOW@ INFER-DECAY@ INFER-VARIANCE@ INFER-FIT@ INFER-EARLY-EXIT@");
    ASSERT_EQ(vm()->dsp, 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(vm()->data_stack[i], 0) << i;
    EXPECT_EQ(vm()->error, 0);
}

TEST_F(InferenceTest, FullRunThenEarlyExitKeepsTheOutputs) {
    DictEntry* a = word("DUP");
    DictEntry* b = word("SWAP");
    heat_set(a, 40);
    heat_set(b, 5);
    fill_window({a, a, b}, 3000);
    InferenceOutputs* out = outputs();
    ASSERT_NE(out, nullptr);
    inference_core(vm(), out, false);
    ASSERT_EQ(out->early_exit.load(), 0u);
    const uint64_t variance = out->window_variance_q48.load();
    const uint32_t width = out->adaptive_window_width.load();
    const uint64_t slope = out->adaptive_decay_slope.load();
    EXPECT_NE(variance, 0u);
    EXPECT_EQ(out->slope_fit_quality_q48.load(), 0xCCCDu);
    EXPECT_GE(width, 256u);
    EXPECT_LE(width, 4096u);

    // Same heats: the variance has not moved, so the run stops early and keeps every output.
    inference_core(vm(), out, false);
    EXPECT_EQ(out->early_exit.load(), 1u);
    EXPECT_EQ(out->window_variance_q48.load(), variance);
    EXPECT_EQ(out->adaptive_window_width.load(), width);
    EXPECT_EQ(out->adaptive_decay_slope.load(), slope);

    // A heat moved by far more than 5 %: a full run again.
    heat_set(b, 30);
    inference_core(vm(), out, false);
    EXPECT_EQ(out->early_exit.load(), 0u);
    EXPECT_NE(out->window_variance_q48.load(), variance);
}

TEST_F(InferenceTest, EmptyWindowStopsEarly) {
    InferenceOutputs* out = outputs();
    ASSERT_NE(out, nullptr);
    inference_core(vm(), out, false);
    EXPECT_EQ(out->early_exit.load(), 1u);
    EXPECT_EQ(out->window_variance_q48.load(), 0u);
}

TEST_F(InferenceTest, RunNeedsAWarmWindow) {
    fill_window({word("DUP")}, kWindowWarmAt - 1);
    const uint64_t period = vm()->tick_period_ns.load();
    EXPECT_FALSE(inference_run(vm()));
    EXPECT_EQ(inference_outputs_peek(vm()), nullptr);
    EXPECT_EQ(vm()->tick_period_ns.load(), period);
}

// A full run works on the heats of the window's last IDs, oldest first, however the span lies in
// the ring and whatever its IDs: its outputs are those of the series written out. The spans are
// loops of several periods (with and without stray IDs, IDs without an entry and IDs beyond the
// table, whose heat is 0), loops that give way to no pattern, and no pattern at all; they start
// and end off any multiple of four, and some cross the ring's end.
TEST_F(InferenceTest, FullRunFitsTheSeriesOfTheSampledHeats) {
    std::vector<uint32_t> ids;
    const char* names[] = {"DUP", "SWAP", "DROP", "OVER", "ROT"};
    const int64_t heats[] = {40, 5, 100, 3, 17};  // small enough that the variance does not saturate
    for (size_t k = 0; k < 5; ++k) {
        DictEntry* e = word(names[k]);
        heat_set(e, heats[k]);
        ids.push_back(e->word_id);
    }
    uint32_t unused = kMaxWordIds - 1;
    while (vm()->word_by_id[unused] != nullptr) --unused;
    ids.push_back(unused);
    const std::vector<uint32_t> foreign = {kMaxWordIds, 5000, ~uint32_t{0}};
    DictEntry* stray = word("DEPTH");
    heat_set(stray, 23);

    struct Case {
        const char* what;
        uint64_t total;
        uint32_t size;          // effective_window_size
        uint32_t period;        // of the loop the span starts with
        uint32_t loop_percent;  // of the span; the rest has no pattern
        uint32_t stray_every;   // a stray ID at every so many positions; 0: amid the span and near its end
        bool foreign;
    };
    const Case cases[] = {
        {"cold, every recorded slot", 700, 4096, 11, 100, 0, false},
        {"warm, the last 1023 of 3001", 3001, 1023, 9, 100, 0, true},
        {"wrapped at an odd position, whole ring", 10001, 4096, 7, 100, 97, false},
        {"wrapped, a short span across the ring's end", 8192 + 101, 301, 5, 100, 0, true},
        {"wrapped, a long span across the ring's end", 8192 + 1500, 2049, 13, 100, 0, true},
        {"one ID but for one stray", 5000, 4096, 1, 100, 0, false},
        {"a loop of the longest period looked for", 4096 * 2 + 3, 4096, 64, 100, 0, true},
        {"a loop of a longer period", 4096 * 2 + 3, 4096, 70, 100, 0, false},
        {"stray IDs every 40 positions", 4096 * 2 + 5, 4096, 9, 100, 40, true},
        {"stray IDs every 5 positions", 4096 * 2 + 5, 4096, 9, 100, 5, false},
        {"a loop, then no pattern", 4096 * 2 + 9, 4096, 9, 60, 0, true},
        {"no pattern", 4096 * 2 + 9, 4096, 9, 0, 0, true},
    };
    RollingWindow* w = &vm()->rolling_window;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> pool = ids;
        if (c.foreign) pool.insert(pool.end(), foreign.begin(), foreign.end());
        const uint64_t n = std::min<uint64_t>(c.total, kWindowSlots);
        const uint64_t m = c.total >= kWindowWarmAt ? std::min<uint64_t>(c.size, n) : n;
        const uint64_t oldest = c.total < kWindowSlots ? 0 : c.total % kWindowSlots;
        std::vector<uint32_t> ring(kWindowSlots, ids[0]);
        uint64_t noise = 12345;
        for (uint64_t i = 0; i < m; ++i) {
            uint32_t id = pool[(i % c.period * 7 + i % c.period / 3) % pool.size()];
            if (i >= m * c.loop_percent / 100) {
                noise = noise * 6364136223846793005u + 1442695040888963407u;
                id = pool[(noise >> 33) % pool.size()];
            }
            if (c.stray_every != 0 ? i % c.stray_every == c.stray_every - 1 : i == m / 2 || i == m - 3)
                id = stray->word_id;
            ring[(oldest + n - m + i) % kWindowSlots] = id;
        }
        // The same IDs in the ring and both snapshots, so that any publication shows them.
        for (uint32_t pos = 0; pos < kWindowSlots; ++pos) *window_slot(w, pos) = ring[pos];
        for (uint32_t* a : {w->snapshots[0], w->snapshots[1]}) std::memcpy(a, ring.data(), kWindowSlots * 4);
        w->write_pos = static_cast<uint32_t>(c.total % kWindowSlots);
        w->total_executions.store(c.total);
        w->is_warm.store(c.total >= kWindowWarmAt ? 1 : 0);
        w->effective_window_size.store(c.size);
        w->snapshot_stale.store(1);

        std::vector<uint64_t> series;
        for (uint64_t i = n - m; i < n; ++i) {
            const uint32_t id = ring[(oldest + i) % kWindowSlots];
            const DictEntry* e = id < kMaxWordIds ? vm()->word_by_id[id] : nullptr;
            series.push_back(e != nullptr ? static_cast<uint64_t>(heat_get(e)) : 0);
        }
        InferenceOutputs* out = outputs();
        out->window_variance_q48.store(0);
        inference_core(vm(), out, false);
        ASSERT_EQ(out->early_exit.load(), 0u);
        EXPECT_EQ(out->window_variance_q48.load(), q_variance(series.data(), series.size()));
        EXPECT_EQ(out->adaptive_window_width.load(), window_width_infer(series.data(), series.size()));
        EXPECT_EQ(out->adaptive_decay_slope.load(), decay_slope_fit(series.data(), series.size()));
    }
}

TEST_F(InferenceTest, ZeroSlopeFailsValidationAndChangesNothing) {
    // One word throughout: every sampled heat is equal, so the fitted slope is 0.
    DictEntry* a = word("DUP");
    heat_set(a, 9);
    fill_window({a}, 2000);
    vm()->heartbeat_ticks.store(5000);
    const uint64_t slope = vm()->decay_slope.load();
    const uint32_t size = vm()->rolling_window.effective_window_size.load();
    LogCapture log;
    log_set_level(LOG_INFO);
    EXPECT_TRUE(inference_run(vm()));
    log_set_level(LOG_NONE);
    EXPECT_EQ(log_messages(log.text()), "INFERENCE: Output validation failed, ignoring results\n");
    EXPECT_EQ(vm()->decay_slope.load(), slope);
    EXPECT_EQ(vm()->rolling_window.effective_window_size.load(), size);
    EXPECT_EQ(vm()->last_inference_tick.load(), 5000u);
}

TEST_F(InferenceTest, ValidRunAppliesWidthAndSlopeWithDebugLines) {
    // Heats that fall along the window: a clear slope.
    std::vector<DictEntry*> entries;
    const char* names[] = {"DUP", "DROP", "SWAP", "OVER", "ROT", "+", "-", "*"};
    int64_t heat = 60000;
    for (const char* name : names) {
        DictEntry* e = word(name);
        heat_set(e, heat);
        heat /= 3;
        entries.push_back(e);
    }
    std::vector<DictEntry*> ramp;
    for (DictEntry* e : entries)
        for (int i = 0; i < 512; ++i) ramp.push_back(e);
    fill_window(ramp, ramp.size());
    vm()->heartbeat_ticks.store(7000);
    vm()->tick_period_ns.store(3124);
    LogCapture log;
    log_set_level(LOG_DEBUG);
    EXPECT_TRUE(inference_run(vm()));
    log_set_level(LOG_NONE);
    const InferenceOutputs* out = inference_outputs_peek(vm());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->early_exit.load(), 0u);
    const uint64_t slope = out->adaptive_decay_slope.load();
    EXPECT_GT(slope, 0u);
    EXPECT_EQ(vm()->decay_slope.load(), slope);
    EXPECT_EQ(vm()->rolling_window.effective_window_size.load(), out->adaptive_window_width.load());
    EXPECT_EQ(vm()->last_inference_tick.load(), 7000u);
    const std::string text = log_messages(log.text());
    EXPECT_NE(text.find("INFERENCE[slope]: 0.333 → "), std::string::npos) << text;
    EXPECT_NE(text.find(" (fit_quality=0.800003 Q48.16)\n"), std::string::npos) << text;
    // Blocks of one heat each are homogeneous at the smallest width.
    EXPECT_NE(text.find("INFERENCE[window]: 4096 → 256 (variance="), std::string::npos) << text;
    EXPECT_EQ(out->adaptive_window_width.load(), 256u);
    // A full run shortens the period by a fifth, down to the floor.
    EXPECT_NE(text.find("HEARTBEAT[rate]: volatile → faster tick 3124 → 2500 ns\n"), std::string::npos) << text;
    EXPECT_EQ(vm()->tick_period_ns.load(), 2500u);
}

TEST_F(InferenceTest, RateAdaptationStepsAndStopsAtItsBounds) {
    InferenceOutputs* out = outputs();
    ASSERT_NE(out, nullptr);
    struct Case {
        uint32_t early;
        uint64_t before, after;
        const char* line;  // empty: no line
    };
    const Case cases[] = {
        {1, 10000, 12500, "HEARTBEAT[rate]: stable → slower tick 10000 → 12500 ns\n"},
        {1, 39999, 40000, "HEARTBEAT[rate]: stable → slower tick 39999 → 40000 ns\n"},
        {1, 40000, 40000, ""},
        {0, 3124, 2500, "HEARTBEAT[rate]: volatile → faster tick 3124 → 2500 ns\n"},
        {0, 2500, 2500, ""},
        {0, 10000, 8000, "HEARTBEAT[rate]: volatile → faster tick 10000 → 8000 ns\n"},
        // A period far outside the range, as the self-test's contract check sets one for a case,
        // leads back into it rather than on to a sleep of years.
        {0, 0xDEADBEEFCAFEBABF, 32000,
         "HEARTBEAT[rate]: volatile → faster tick 16045690984503098047 → 32000 ns\n"},
    };
    for (const Case& c : cases) {
        out->early_exit.store(c.early);
        vm()->tick_period_ns.store(c.before);
        LogCapture log;
        log_set_level(LOG_DEBUG);
        inference_adapt_rate(vm());
        log_set_level(LOG_NONE);
        EXPECT_EQ(vm()->tick_period_ns.load(), c.after) << c.before;
        EXPECT_EQ(log_messages(log.text()), c.line) << c.before;
    }
}

TEST_F(InferenceTest, ArrayWordsRefuseBadReferences) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"100 0 INFER-DECAY-SLOPE", "inference: bad array reference (addr=100 u=0)\n"},
        {"100 -3 INFER-WINDOW-WIDTH", "inference: bad array reference (addr=100 u=-3)\n"},
        {"5242880 1 INFER-DECAY-SLOPE", "inference: bad array reference (addr=5242880 u=1)\n"},
        {"5242873 1 INFER-WINDOW-WIDTH", "inference: array reference out of bounds (addr=5242873 u=1)\n"},
        {"0 655361 INFER-DECAY-SLOPE", "inference: array reference out of bounds (addr=0 u=655361)\n"},
        {"0 -1 1 RSHIFT INFER-WINDOW-WIDTH",
         "inference: array reference out of bounds (addr=0 u=9223372036854775807)\n"},
    };
    for (const Case& c : cases) {
        clear();
        LogCapture log;
        log_set_level(LOG_ERROR);
        run(c.line);
        log_set_level(LOG_NONE);
        EXPECT_EQ(log_messages(log.text()), c.message) << c.line;
        EXPECT_NE(vm()->error, 0) << c.line;
        ASSERT_EQ(vm()->dsp, 0) << c.line;
        EXPECT_EQ(vm()->data_stack[0], 0) << c.line;
    }
}

TEST_F(InferenceTest, ArrayWordsReadUpToTheLastCellAndUnalignedCells) {
    // The last cell of VM memory, and three cells at an odd address.
    run("5242872 1 INFER-DECAY-SLOPE 5242872 1 INFER-WINDOW-WIDTH");
    EXPECT_EQ(vm()->error, 0);
    ASSERT_EQ(vm()->dsp, 1);
    EXPECT_EQ(vm()->data_stack[0], 0);
    EXPECT_EQ(vm()->data_stack[1], 1);
    clear();
    const uint64_t odd = 4097;
    const uint64_t halving[] = {uint64_t{1} << 20, uint64_t{1} << 19, uint64_t{1} << 18};
    std::memcpy(vm()->memory + odd, halving, sizeof halving);
    run("4097 3 INFER-DECAY-SLOPE");
    EXPECT_EQ(vm()->error, 0);
    ASSERT_EQ(vm()->dsp, 0);
    EXPECT_EQ(static_cast<uint64_t>(vm()->data_stack[0]), kQLn2);
}

}  // namespace
