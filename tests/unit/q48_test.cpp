// Q48.16 functions: bit-exact results on the worked values the runtime's tuning was calibrated
// with, and defined results at the edges of the 64-bit range, where an unguarded shift, negation
// or division would trap or read garbage.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "physics/q48.h"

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

}  // namespace
