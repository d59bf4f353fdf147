// Q48.16 elementary functions. Every intermediate that can leave 64 bits is taken through unsigned
// __int128 or unsigned 64-bit arithmetic, so wrapping is defined and no input can trap: the
// heartbeat worker calls these with whatever the runtime measured.
#include "physics/q48.h"

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr uint64_t kQLimit = uint64_t{1} << 48;  // the first value whose << 16 leaves 64 bits
constexpr int64_t kExpArgMax = 0xFFFFF;          // beyond about 16.0 the series is not used
constexpr uint64_t kExpTermFloor = 49;           // a term this small no longer moves the sum
constexpr int64_t kTrigTermFloor = 9;
constexpr int kSqrtSteps = 8;
constexpr int kLogSteps = 6;
constexpr int64_t kLogSettled = 99;

// Bits 16..79 of a product, as the series and the fits want it.
uint64_t mul_shift(uint64_t a, uint64_t b) { return static_cast<uint64_t>((static_cast<u128>(a) * b) >> 16); }

uint64_t abs_u(int64_t x) {
    const auto u = static_cast<uint64_t>(x);
    return x < 0 ? uint64_t{0} - u : u;
}

uint64_t distance(uint64_t a, uint64_t b) { return a >= b ? a - b : b - a; }

// ln 2 times a whole number of halvings, in Q48.16 (e is at most 64 in magnitude).
uint64_t ln2_times(uint64_t e) { return mul_shift(e << 16, kQLn2); }

// Reduces x radians to (-pi, pi]; the result is within one period of zero, so the loops run at
// most once.
int64_t reduce_angle(int64_t x) {
    constexpr auto kPeriod = static_cast<int64_t>(kQTwoPi);
    constexpr auto kHalf = static_cast<int64_t>(kQPi);
    int64_t r = x % kPeriod;  // truncates, as trunc(x / 2pi) * 2pi would
    while (r > kHalf) r -= kPeriod;
    while (r < -kHalf) r += kPeriod;
    return r;
}

}  // namespace

uint64_t q_mul(uint64_t a, uint64_t b) { return mul_shift(a, b); }

uint64_t q_div(uint64_t a, uint64_t b) {
    if (b == 0) return 0;
    if (a >= kQLimit) return kAllOnes;
    return (a << 16) / b;
}

uint64_t q_sqrt(uint64_t x) {
    if (x == 0) return 0;
    if (x == kQOne) return kQOne;
    // Eight steps from x/2 settle only while the root is within about 2^6 of the guess, so above
    // roughly 4096.0 the result is too high; from 2^48 on the quotient saturates and each step
    // merely halves the guess. Callers needing the root of large values use q_sqrt_floor.
    uint64_t g = x / 2 + 0x4000;
    uint64_t next = g;
    for (int step = 0; step < kSqrtSteps; ++step) {
        const uint64_t q = x < kQLimit ? (x << 16) / g : kAllOnes;
        next = (g + q) / 2;  // the sum wraps modulo 2^64 before halving
        if (distance(next, g) <= 9) return g;
        if (next == 0) return 0;
        g = next;
    }
    return next;
}

uint64_t q_sqrt_floor(uint64_t x) {
    // Bit by bit over the 80-bit radicand x << 16: forty result bits, no division, no guess.
    const u128 radicand = static_cast<u128>(x) << 16;
    u128 rest = radicand;
    u128 root = 0;
    u128 bit = static_cast<u128>(1) << 78;  // the highest power of four not above 2^80
    while (bit > rest) bit >>= 2;
    while (bit != 0) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<uint64_t>(root);
}

uint64_t q_exp(int64_t x) {
    if (x == 0) return kQOne;
    if (x > kExpArgMax) return kAllOnes;
    if (x < -kExpArgMax) return 0;
    const uint64_t a = abs_u(x);
    uint64_t sum = kQOne + a;
    uint64_t term = a;
    for (uint64_t k = 2; k <= 10; ++k) {
        term = mul_shift(term, a) / k;
        sum += term;
        if (term <= kExpTermFloor) break;
    }
    return x < 0 ? (uint64_t{1} << 32) / sum : sum;
}

int64_t q_log(uint64_t x) {
    // ln 0 has no value; 0 keeps the normalisation below from doubling zero for ever.
    if (x == 0) return 0;
    int64_t e = 0;
    while (x > 0x1FFFF) {
        x >>= 1;
        ++e;
    }
    while (x <= 0xFFFF) {
        x <<= 1;
        --e;
    }
    // Now 1.0 <= x < 2.0, so y stays within [0, 1.0] and q_exp(y) within [1.0, e].
    uint64_t y = x - kQOne;
    for (int step = 0; step < kLogSteps; ++step) {
        const uint64_t ex = q_exp(static_cast<int64_t>(y));
        if (ex == 0) break;
        if (x > ex) {
            y += ((x - ex) << 16) / ex;
        } else if (x < ex) {
            const uint64_t t = ex - x;
            if (t >= kQLimit) {
                y = 0;
            } else {
                const uint64_t q = (t << 16) / ex;
                y = q < y ? y - q : 0;
            }
        } else {
            break;
        }
        if (distance(x, ex) <= static_cast<uint64_t>(kLogSettled)) break;
    }
    if (e > 0) y += ln2_times(static_cast<uint64_t>(e));
    if (e < 0) y -= ln2_times(abs_u(e));
    return static_cast<int64_t>(y);
}

int64_t q_sin(int64_t x) {
    const int64_t r = reduce_angle(x);
    const int64_t a = r < 0 ? -r : r;
    const int64_t a2 = (a * a) >> 16;
    int64_t result = a;
    int64_t term = a;
    for (int64_t n = 3; n <= 11; n += 2) {
        term = ((term * a2) >> 16) / ((n - 1) * n);
        result += (n % 4 == 3) ? -term : term;  // - for 3, 7, 11; + for 5, 9
        if (term <= kTrigTermFloor) break;
    }
    return r < 0 ? -result : result;
}

int64_t q_cos(int64_t x) {
    const int64_t r = reduce_angle(x);
    const int64_t a = r < 0 ? -r : r;
    const int64_t a2 = (a * a) >> 16;
    auto result = static_cast<int64_t>(kQOne);
    auto term = static_cast<int64_t>(kQOne);
    for (int64_t n = 2; n <= 10; n += 2) {
        term = ((term * a2) >> 16) / ((n - 1) * n);
        result += (n % 4 == 2) ? -term : term;  // - for 2, 6, 10; + for 4, 8
        if (term <= kTrigTermFloor) break;
    }
    return result;
}

namespace {
// Mean of a series with sum S over n values: all ones when S reaches 2^32.
uint64_t variance_mean(uint64_t sum, uint64_t n) { return sum >= (uint64_t{1} << 32) ? kAllOnes : (sum << 16) / n; }
// One squared deviation from the mean, as a whole number. A deviation so large that bits 16..79
// of its square read negative subtracts, and the total then saturates below.
uint64_t variance_term(uint64_t value, uint64_t mean) {
    const uint64_t d = distance(value << 16, mean);
    const auto square = static_cast<int64_t>(mul_shift(d, d));
    return static_cast<uint64_t>(square >> 16);
}
uint64_t variance_of(uint64_t acc, uint64_t n) { return acc >= (uint64_t{1} << 32) ? kAllOnes : (acc << 16) / n; }
}  // namespace

uint64_t q_variance(const uint64_t* values, size_t n) {
    if (n == 0) return 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += values[i];
    const uint64_t mean = variance_mean(sum, n);
    uint64_t acc = 0;
    for (size_t i = 0; i < n; ++i) acc += variance_term(values[i], mean);
    return variance_of(acc, n);
}

// Sums wrap modulo 2^64 in any order, so counting a value k times is adding it k times.
uint64_t q_variance_counted(const uint64_t* values, const uint32_t* counts, size_t n) {
    uint64_t total = 0;
    uint64_t sum = 0;
    for (size_t j = 0; j < n; ++j) {
        total += counts[j];
        sum += values[j] * counts[j];
    }
    if (total == 0) return 0;
    const uint64_t mean = variance_mean(sum, total);
    uint64_t acc = 0;
    for (size_t j = 0; j < n; ++j) acc += variance_term(values[j], mean) * counts[j];
    return variance_of(acc, total);
}
