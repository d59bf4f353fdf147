// Q48.16 elementary functions. Every intermediate that can leave 64 bits is taken through unsigned
// __int128 or unsigned 64-bit arithmetic, so wrapping is defined and no input can trap: the
// heartbeat worker calls these with whatever the runtime measured.
#include "physics/q48.h"

#include <cstring>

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

// The population variance over any way of reading the values: n distinct ones, the ith read(i)
// and occurring count(i) times. Sums wrap modulo 2^64 in any order, so counting a value k times
// is adding it k times.
template <class Read, class Count>
uint64_t variance_of(Read read, Count count, size_t n) {
    uint64_t total = 0;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        total += count(i);
        sum += read(i) * count(i);
    }
    if (total == 0) return 0;
    const uint64_t mean = sum >= (uint64_t{1} << 32) ? kAllOnes : (sum << 16) / total;
    // Each squared deviation enters as a whole number; a deviation so large that bits 16..79 of
    // its square read negative subtracts, and the total then saturates below.
    uint64_t acc = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t d = distance(read(i) << 16, mean);
        const auto square = static_cast<int64_t>(mul_shift(d, d));
        acc += static_cast<uint64_t>(square >> 16) * count(i);
    }
    if (acc >= (uint64_t{1} << 32)) return kAllOnes;
    return (acc << 16) / total;
}
uint64_t once(size_t) { return 1; }

// Truncating signed division that wraps where the quotient does not fit (INT64_MIN / -1).
int64_t signed_div(int64_t a, int64_t b) {
    if (b == -1) return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a));
    return a / b;
}

// A wrapped difference read as signed, negative values raised to 0.
int64_t floor_zero(uint64_t v) {
    const auto s = static_cast<int64_t>(v);
    return s < 0 ? 0 : s;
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
    // Eight steps from x/2 settle only while the guess starts close enough to the root, so from
    // about 8192.0 on the result comes out high; from 2^48 on the quotient saturates and each
    // step merely halves the guess. Callers needing the root of large values use q_sqrt_floor.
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

namespace {
// Floor of the square root of x, digit by digit: no division, no guess, exact for every input.
int top_bit(uint64_t x) { return 63 - __builtin_clzll(x); }
int top_bit(u128 x) {
    const auto hi = static_cast<uint64_t>(x >> 64);
    return hi != 0 ? 64 + top_bit(hi) : top_bit(static_cast<uint64_t>(x));
}
template <class U>
U isqrt_digits(U x) {
    if (x == 0) return 0;
    U rest = x;
    U root = 0;
    U bit = static_cast<U>(1) << (top_bit(x) & ~1);  // the highest power of four not above x
    while (bit != 0) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}
}  // namespace

uint64_t q_isqrt(uint64_t x) { return isqrt_digits(x); }

// Over the 80-bit radicand x << 16: forty result bits.
uint64_t q_sqrt_floor(uint64_t x) { return static_cast<uint64_t>(isqrt_digits(static_cast<u128>(x) << 16)); }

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

uint64_t q_variance(const uint64_t* values, size_t n) {
    return variance_of([values](size_t i) { return values[i]; }, once, n);
}

uint64_t q_variance_counted(const uint64_t* values, const uint32_t* counts, size_t n) {
    return variance_of([values](size_t i) { return values[i]; }, [counts](size_t i) { return uint64_t{counts[i]}; }, n);
}

uint64_t q_variance_cells(const void* cells, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(cells);
    return variance_of(
        [bytes](size_t i) {
            uint64_t v;
            std::memcpy(&v, bytes + i * sizeof v, sizeof v);
            return v;
        },
        once, n);
}

LookupTimeStats q_lookup_time_stats(uint64_t n, uint64_t time_sum, uint64_t square_sum) {
    LookupTimeStats s{};
    if (n == 0) return s;
    s.n = n;
    const auto count = static_cast<int64_t>(n);
    s.mean = signed_div(static_cast<int64_t>(time_sum), count);
    const int64_t m2 = signed_div(static_cast<int64_t>(square_sum), count);
    const uint64_t mean_sq = mul_shift(abs_u(s.mean), abs_u(s.mean));
    const auto var = static_cast<int64_t>(static_cast<uint64_t>(m2) - mean_sq);
    s.sd = static_cast<int64_t>(q_sqrt_floor(var < 0 ? 0 : static_cast<uint64_t>(var)));
    // n as Q48.16 needs n < 2^48; a count beyond that is out of reach of any run.
    const uint64_t root_n = q_sqrt_floor(n < kQLimit ? n << 16 : kQLimit - 1);
    s.se = static_cast<int64_t>(q_div(static_cast<uint64_t>(s.sd), root_n));
    const uint64_t half95 = q_mul(static_cast<uint64_t>(s.se), kQZ95);
    const uint64_t half99 = q_mul(static_cast<uint64_t>(s.se), kQZ99);
    s.lower95 = floor_zero(static_cast<uint64_t>(s.mean) - half95);
    s.upper95 = static_cast<int64_t>(static_cast<uint64_t>(s.mean) + half95);
    s.lower99 = floor_zero(static_cast<uint64_t>(s.mean) - half99);
    s.upper99 = static_cast<int64_t>(static_cast<uint64_t>(s.mean) + half99);
    return s;
}
