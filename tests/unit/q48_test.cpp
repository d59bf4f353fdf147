// Q48.16 functions: bit-exact results on the worked values the runtime's tuning was calibrated
// with, and defined results at the edges of the 64-bit range, where an unguarded shift, negation
// or division would trap or read garbage. Then the statistics of the cache's search times, and
// the words whose inputs a script cannot set up: cells at unaligned addresses at the end of VM
// memory, and cache timing samples.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "physics/hot_cache.h"
#include "physics/q48.h"
#include "physics/q48_words.h"
#include "vm_fixture.h"

namespace {

constexpr uint64_t kOnes = ~uint64_t{0};
constexpr uint64_t kMostNeg = uint64_t{1} << 63;
constexpr uint64_t k2p48 = uint64_t{1} << 48;
constexpr uint64_t kNegExpLimit = uint64_t{0} - 0xFFFFF;  // -0xFFFFF as a cell
constexpr uint64_t kQ(uint64_t whole) { return whole << 16; }

struct Case {
    uint64_t in;
    int64_t want;  // the raw result cell
};

int64_t as_cell(uint64_t v) { return static_cast<int64_t>(v); }

constexpr char kRule[] =
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\n";  // 65 and the line end

TEST(Q48, SquareRoot) {
    const Case cases[] = {
        {kQ(4), 131075},  // 2.00005: the Newton step stops one guess early
        {kQ(2), 92684},
        {0x4000, 0x8000},  // sqrt 0.25 = 0.5 exactly
        {kQ(9), 196610},
        {0, 0},
        {1, 265},
        {kQ(1), 65536},
        {0x100000, 262144},
        {k2p48 - 1, 549766998545},  // eight steps from x/2 are far from the root here
        {k2p48, 549755813951},      // the quotient saturates: each step halves the guess
        {kOnes, 36028797018964031},
        {kMostNeg, 18014398509482047},
        {kNegExpLimit, 36028797018961983},
    };
    for (const Case& c : cases) EXPECT_EQ(as_cell(q_sqrt(c.in)), c.want) << std::hex << c.in;
}

TEST(Q48, ExactSquareRoot) {
    const Case cases[] = {
        {0, 0},
        {1, 256},
        {3, 443},
        {kQ(2), 92681},
        {kQ(4), 131072},
        {k2p48, 4294967296},
        {kOnes, 1099511627775},  // 2^40 - 1: the root of the largest radicand still fits
    };
    for (const Case& c : cases) EXPECT_EQ(as_cell(q_sqrt_floor(c.in)), c.want) << std::hex << c.in;
}

TEST(Q48, Exponential) {
    const Case cases[] = {
        {kQ(1), 178142},
        {uint64_t{0} - kQ(1), 24109},
        {kQ(2), 484242},
        {kQ(10), 841633249},  // the series stops at the tenth power, so this is low
        {0, 65536},
        {1, 65537},
        {kOnes, 65535},        // e^-1ulp
        {0xFFFFF, 45071968895},  // the largest argument the series takes
        {0x100000, as_cell(kOnes)},
        {k2p48 - 1, as_cell(kOnes)},
        {k2p48, as_cell(kOnes)},
        {kNegExpLimit, 0},
        {kNegExpLimit - 1, 0},
        {kMostNeg, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(as_cell(q_exp(as_cell(c.in))), c.want) << std::hex << c.in;
}

TEST(Q48, Logarithm) {
    const Case cases[] = {
        {kQ(2), 45426},
        {0x8000, -45426},
        {kQ(10), 150904},
        {kQ(1), 0},
        {0, 0},  // no value; the normalisation must not spin on it
        {1, -726816},
        {0x100000, 181704},
        {k2p48 - 1, 1453634},
        {k2p48, 1453632},
        {kMostNeg, 2135022},
        {kNegExpLimit, 2180450},
        {kOnes, 2180450},
    };
    for (const Case& c : cases) EXPECT_EQ(q_log(c.in), c.want) << std::hex << c.in;
}

TEST(Q48, SineAndCosine) {
    struct Trig {
        uint64_t in;
        int64_t sin, cos;
    };
    const Trig cases[] = {
        {kQ(1), 55147, 35408},
        {0, 0, 65536},
        {1, 1, 65536},
        {kOnes, -1, 65536},
        {0x100000, -18862, -62798},
        {kNegExpLimit, 18862, -62798},
        {k2p48 - 1, 64476, 11743},
        {k2p48, 64476, 11742},
        {kMostNeg, 18774, -62824},  // the reduction divides by 2 pi, never by -1
    };
    for (const Trig& c : cases) {
        EXPECT_EQ(q_sin(as_cell(c.in)), c.sin) << std::hex << c.in;
        EXPECT_EQ(q_cos(as_cell(c.in)), c.cos) << std::hex << c.in;
    }
}

TEST(Q48, MultiplyKeepsBits16To79) {
    struct Pair {
        uint64_t a, b, want;
    };
    const Pair cases[] = {
        {kQ(3), kQ(4), kQ(12)},
        {0, kOnes, 0},
        {1, 1, 0},  // below one ulp
        {k2p48 - 1, kQ(1), k2p48 - 1},
        {kMostNeg, 2, k2p48},  // unsigned: the top bit is a magnitude, not a sign
        {kOnes, 1, k2p48 - 1},
        {kOnes, kOnes, 18446181123756130304u},  // wraps: bits 80 and up are gone
    };
    for (const Pair& c : cases) EXPECT_EQ(q_mul(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
}

TEST(Q48, DivideSaturatesAndNeverTraps) {
    struct Pair {
        uint64_t a, b, want;
    };
    const Pair cases[] = {
        {kQ(10), kQ(2), kQ(5)},
        {kQ(10), kQ(3), 218453},
        {kQ(5), 0, 0},
        {0, 0, 0},
        {kOnes, 0, 0},  // a zero divisor wins over saturation
        {k2p48, 1, kOnes},
        {kMostNeg, kOnes, kOnes},
        {k2p48 - 1, 1, 18446744073709486080u},
        {k2p48 - 1, kOnes, 0},
        {1, kOnes, 0},
    };
    for (const Pair& c : cases) EXPECT_EQ(q_div(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
}

TEST(Q48, PopulationVariance) {
    struct Sample {
        std::vector<uint64_t> values;
        uint64_t want;
    };
    const Sample cases[] = {
        {{100, 200, 300}, 436906666},  // 6666.67
        {{1, 2, 3, 4}, kQ(1)},  // squared deviations 2.25 and 0.25 enter as 2 and 0
        {{}, 0},
        {{7}, 0},
        {{0, 1}, 0},  // squared deviations of 0.25 enter as 0
        {{0, 65536}, uint64_t{1} << 46},
        {{5, 5, 5, 5, 5}, 0},
        {{kOnes}, 0},               // the sum saturates the mean, and v << 16 wraps close to it
        {{kOnes, 0}, kOnes},        // the wrapped sum is still >= 2^32
        {{uint64_t{1} << 32, 0}, kOnes},
        {{0, 0x40000}, kOnes},      // squared deviations of 2^34 overflow the accumulator
        {{0, uint64_t{3} << 23}, kOnes},  // squares whose bits 16..79 read negative
    };
    for (const Sample& c : cases)
        EXPECT_EQ(q_variance(c.values.data(), c.values.size()), c.want) << c.values.size() << " values";
}

TEST(Q48, LookupTimeStats) {
    struct Block {
        uint64_t n, time_sum, square_sum;
        LookupTimeStats want;
    };
    constexpr auto kMin = INT64_MIN;
    const Block cases[] = {
        {0, kQ(60), kQ(1400), {}},
        // samples of 10, 20 and 30 ns: mean 20, sd 8.165, se 4.714
        {3, kQ(60), kQ(1400), {1310720, 535099, 308941, 705288, 1916152, 514571, 2106869, 3}},
        {1, kQ(5), kQ(25), {327680, 0, 0, 327680, 327680, 327680, 327680, 1}},
        // a square sum below the squared mean (a wrapped sum) reads as no spread
        {2, kQ(20), 0, {kQ(10), 0, 0, kQ(10), kQ(10), kQ(10), kQ(10), 2}},
        // a time sum past 2^63 reads negative: the lower bounds stop at 0
        {1, kMostNeg, 0, {kMin, 0, 0, 0, kMin, 0, kMin, 1}},
        // a count of all ones divides as -1, which must wrap rather than trap
        {kOnes, kMostNeg, 0, {kMin, 0, 0, 0, kMin, 0, kMin, kOnes}},
    };
    for (const Block& c : cases) {
        const LookupTimeStats s = q_lookup_time_stats(c.n, c.time_sum, c.square_sum);
        const LookupTimeStats& w = c.want;
        EXPECT_EQ(s.n, w.n);
        EXPECT_EQ(s.mean, w.mean) << c.n;
        EXPECT_EQ(s.sd, w.sd) << c.n;
        EXPECT_EQ(s.se, w.se) << c.n;
        EXPECT_EQ(s.lower95, w.lower95) << c.n;
        EXPECT_EQ(s.upper95, w.upper95) << c.n;
        EXPECT_EQ(s.lower99, w.lower99) << c.n;
        EXPECT_EQ(s.upper99, w.upper99) << c.n;
    }
}

class Q48WordsTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        hold_clock();
        ASSERT_NE(cache(), nullptr);
        out_ = std::make_unique<OutCapture>(vm());
    }
    void TearDown() override {
        out_.reset();
        VmTest::TearDown();
    }
    HotWordsCache* cache() { return vm()->hotwords_cache; }
    // Timing samples in nanoseconds, and the lookup counters as the searches would leave them.
    void sample(const std::vector<int64_t>& cache_ns, const std::vector<int64_t>& bucket_ns, uint64_t misses) {
        for (int64_t dt : cache_ns) cache_sample_cache_time(cache(), dt);
        for (int64_t dt : bucket_ns) cache_sample_bucket_time(cache(), dt);
        cache()->hits += cache_ns.size();
        cache()->bucket_hits += bucket_ns.size();
        cache()->misses += misses;
        cache()->lookups += cache_ns.size() + bucket_ns.size() + misses;
    }
    std::string report() {
        w_physics_bayesian_report(vm());
        return out_->take();
    }
    // The report's section from its heading to the blank line that ends it.
    std::string section(const std::string& text, const std::string& heading) {
        const size_t from = text.find(heading);
        if (from == std::string::npos) return "(no " + heading + ")";
        return text.substr(from, text.find("\n\n", from) + 2 - from);
    }
    std::vector<int64_t> stack() { return {vm()->data_stack, vm()->data_stack + vm()->dsp + 1}; }
    void put_cell(uint64_t addr, uint64_t v) { std::memcpy(vm()->memory + addr, &v, sizeof v); }

private:
    std::unique_ptr<OutCapture> out_;
};

TEST_F(Q48WordsTest, VarianceReadsUnalignedCellsUpToTheLastByte) {
    const uint64_t addr = kMemSize - 17;  // two cells end one byte before the end
    put_cell(addr, 100);
    put_cell(addr + 8, 300);
    vm_push(vm(), static_cast<int64_t>(addr));
    vm_push(vm(), 2);
    w_q_variance(vm());
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(stack(), std::vector<int64_t>{655360000});  // 10000.0

    clear();
    LogCapture log;
    log_set_level(LOG_ERROR);
    vm_push(vm(), static_cast<int64_t>(addr));
    vm_push(vm(), 3);  // the third cell would end 7 bytes past memory
    w_q_variance(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(stack(), std::vector<int64_t>{0});
    EXPECT_EQ(log_messages(log.text()), "inference: array reference out of bounds (addr=5242863 u=3)\n");
}

TEST_F(Q48WordsTest, BayesWordsPushTheMeanAndBoundsOfEachBlock) {
    sample({10, 20, 30}, {100, 120, 140}, 0);
    const WordFn words[] = {w_bayes_cache_mean, w_bayes_cache_lower, w_bayes_cache_upper,
                            w_bayes_bucket_mean, w_bayes_bucket_lower, w_bayes_bucket_upper};
    for (WordFn w : words) w(vm());
    // cache: 20 ns, se 4.714; buckets: 120 ns, se 9.428
    EXPECT_EQ(stack(), (std::vector<int64_t>{1310720, 705288, 1916152, 7864320, 6653456, 9075184}));
    EXPECT_EQ(vm()->error, 0);
}

TEST_F(Q48WordsTest, BayesWordsOnAFullStackFlagAndDropTheResult) {
    sample({10}, {}, 0);
    for (int i = 0; i < kStackCells; ++i) vm_push(vm(), 7);
    w_bayes_cache_mean(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm_depth(vm()), kStackCells);
    EXPECT_EQ(vm()->data_stack[kStackCells - 1], 7);
}

TEST_F(Q48WordsTest, ReportWithSamplesInBothBlocks) {
    sample({10, 20, 30}, {100, 120, 140}, 2);
    const std::string text = report();
    EXPECT_EQ(section(text, "Cache Hits (N="), "Cache Hits (N=3):\n"
                                                "  Mean:           20.00 ns\n"
                                                "  Std Dev:        8.16 ns\n"
                                                "  95% Credible:   [10.76, 29.24] ns\n"
                                                "  99% Credible:   [7.85, 32.15] ns\n\n");
    EXPECT_EQ(section(text, "WITHOUT CACHE"), "WITHOUT CACHE (Baseline):\n" + std::string(kRule) +
                                                  "All Lookups (N=6):\n"
                                                  "  Mean:           120.00 ns\n"
                                                  "  Std Dev:        16.33 ns\n"
                                                  "  95% Credible:   [101.52, 138.48] ns\n\n");
    // S = 6.0 with se 1.49 from the relative errors 0.236 and 0.079 of the two means
    EXPECT_EQ(section(text, "SPEEDUP"), "SPEEDUP ESTIMATE (Bucket vs Cache):\n" + std::string(kRule) +
                                            "  Point Estimate:         6.00\u00d7\n"
                                            "  95% Credible Interval: [3.08\u00d7, 8.92\u00d7]\n"
                                            "  P(Speedup > 1.1\u00d7):      100.0%  (credible improvement exists)\n"
                                            "  P(Speedup > 2.0\u00d7):      99.6%  (significant speedup)\n\n");
    EXPECT_EQ(section(text, "CACHE EFFECTIVENESS"), "CACHE EFFECTIVENESS:\n" + std::string(kRule) +
                                                        "  Total Lookups:          8\n"
                                                        "  Cache Hits:             3 (37.5%)\n"
                                                        "  Bucket Hits:            3 (37.5%)\n"
                                                        "  Misses:                 2 (25.0%)\n\n");
    EXPECT_EQ(section(text, "OVERALL"), "OVERALL PERFORMANCE (WITH vs WITHOUT CACHE):\n" + std::string(kRule) +
                                            "  Baseline (all bucket):  120.00 ns/lookup\n"
                                            "  With cache:             70.00 ns/lookup\n"
                                            "  Overall Speedup:        1.71\u00d7\n"
                                            "  Time Saved per Lookup:  50.00 ns (41.7%)\n\n");
}

// Edge states of the statistics: each must still give the whole report, with figures that follow
// from the choices for a speedup without spread and for means of zero.
TEST_F(Q48WordsTest, ReportOnEdgeStatesOfTheStatistics) {
    struct State {
        std::vector<int64_t> cache_ns, bucket_ns;
        uint64_t misses;
        const char* speedup;  // the four figure lines
        const char* overall;
    };
    const State states[] = {
        // one sample each: no spread, so a speedup of exactly 2.0 is even odds at 2.0
        {{10}, {20}, 0,
         "  Point Estimate:         2.00\u00d7\n"
         "  95% Credible Interval: [2.00\u00d7, 2.00\u00d7]\n"
         "  P(Speedup > 1.1\u00d7):      100.0%  (credible improvement exists)\n"
         "  P(Speedup > 2.0\u00d7):      50.0%  (significant speedup)\n\n",
         "  Baseline (all bucket):  20.00 ns/lookup\n"
         "  With cache:             15.00 ns/lookup\n"
         "  Overall Speedup:        1.33\u00d7\n"
         "  Time Saved per Lookup:  5.00 ns (25.0%)\n\n"},
        // a cache mean of 0 divides as one ulp
        {{0, 0}, {5}, 1,
         "  Point Estimate:         327680.00\u00d7\n"
         "  95% Credible Interval: [327680.00\u00d7, 327680.00\u00d7]\n"
         "  P(Speedup > 1.1\u00d7):      100.0%  (credible improvement exists)\n"
         "  P(Speedup > 2.0\u00d7):      100.0%  (significant speedup)\n\n",
         "  Baseline (all bucket):  5.00 ns/lookup\n"
         "  With cache:             1.67 ns/lookup\n"
         "  Overall Speedup:        3.00\u00d7\n"
         "  Time Saved per Lookup:  3.33 ns (66.7%)\n\n"},
        // slower through the cache than without it, without spread: certainly no speedup
        {{30}, {20}, 0,
         "  Point Estimate:         0.67\u00d7\n"
         "  95% Credible Interval: [0.67\u00d7, 0.67\u00d7]\n"
         "  P(Speedup > 1.1\u00d7):      0.0%  (credible improvement exists)\n"
         "  P(Speedup > 2.0\u00d7):      0.0%  (significant speedup)\n\n",
         "  Baseline (all bucket):  20.00 ns/lookup\n"
         "  With cache:             25.00 ns/lookup\n"
         "  Overall Speedup:        0.80\u00d7\n"
         "  Time Saved per Lookup:  -5.00 ns (-25.0%)\n\n"},
        // no bucket samples: no estimate, and a baseline of 0
        {{7}, {}, 5,
         "  Point Estimate:         1.00\u00d7\n"
         "  95% Credible Interval: [0.00\u00d7, 0.00\u00d7]\n"
         "  P(Speedup > 1.1\u00d7):      0.0%  (credible improvement exists)\n"
         "  P(Speedup > 2.0\u00d7):      0.0%  (significant speedup)\n\n",
         "  Baseline (all bucket):  0.00 ns/lookup\n"
         "  With cache:             7.00 ns/lookup\n"
         "  Overall Speedup:        0.00\u00d7\n"
         "  Time Saved per Lookup:  -7.00 ns (0.0%)\n\n"},
        // only misses: shares of the total, nothing to average
        {{}, {}, 4,
         "  Point Estimate:         1.00\u00d7\n"
         "  95% Credible Interval: [0.00\u00d7, 0.00\u00d7]\n"
         "  P(Speedup > 1.1\u00d7):      0.0%  (credible improvement exists)\n"
         "  P(Speedup > 2.0\u00d7):      0.0%  (significant speedup)\n\n",
         "  Baseline (all bucket):  0.00 ns/lookup\n"
         "  With cache:             0.00 ns/lookup\n"
         "  Overall Speedup:        1.00\u00d7\n"
         "  Time Saved per Lookup:  0.00 ns (0.0%)\n\n"},
    };
    for (const State& st : states) {
        cache_reset_stats(cache());
        sample(st.cache_ns, st.bucket_ns, st.misses);
        const std::string text = report();
        const std::string speedup = section(text, "SPEEDUP");
        EXPECT_EQ(speedup.substr(speedup.find(kRule) + std::strlen(kRule)), st.speedup);
        const std::string overall = section(text, "OVERALL");
        EXPECT_EQ(overall.substr(overall.find(kRule) + std::strlen(kRule)), st.overall);
        EXPECT_TRUE(text.ends_with("\u255d\n\n")) << "the report stopped early";
    }
}

TEST_F(Q48WordsTest, ReportWithoutACacheSaysSo) {
    HotWordsCache* saved = cache();
    vm()->hotwords_cache = nullptr;
    EXPECT_EQ(report(), "PHYSICS-BAYESIAN-REPORT: Cache not initialized\n");
    w_bayes_bucket_upper(vm());
    EXPECT_EQ(stack(), std::vector<int64_t>{0});
    vm()->hotwords_cache = saved;
}

}  // namespace
