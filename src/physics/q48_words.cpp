// Q48.16 words and the statistics of the hot-words cache's search times. The Q. words never fail
// but for the stack: a missing operand is taken as 0 (vm_pop flags it) and the result is pushed
// regardless, so a short stack still leaves the depth a program expects. The report runs on the
// interpreter thread only, so it may use floating point for the normal distribution.
#include "physics/q48_words.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "physics/records.h"
#include "vm/fail.h"
#include "vm/vm.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr uint64_t kLastArrayStart = 0x4FFFFF;  // the last byte of VM memory
constexpr uint64_t kThreshold11 = 0x1199A;      // a speedup of 1.1
constexpr uint64_t kThreshold20 = 0x20000;      // a speedup of 2.0
constexpr uint64_t kWinitzkiA = 0x25A1;         // 0.147
constexpr uint64_t kFourOverPi = 0x14580;

uint64_t pop_u(VM* vm) { return static_cast<uint64_t>(vm_pop(vm)); }
void push_u(VM* vm, uint64_t v) { vm_push(vm, static_cast<int64_t>(v)); }
int64_t flag(bool b) { return b ? -1 : 0; }

// ( a b -- op(a, b) ) with both cells unsigned.
template <class Op>
void binary(VM* vm, Op op) {
    const uint64_t b = pop_u(vm);
    const uint64_t a = pop_u(vm);
    push_u(vm, op(a, b));
}

// ( a -- op(a) ) with the cell unsigned.
template <class Op>
void unary(VM* vm, Op op) {
    push_u(vm, op(pop_u(vm)));
}

// ---- report ------------------------------------------------------------------------------------

constexpr char kDoubleRule[] =
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550";  // 64
constexpr char kSingleRule[] =
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500\n";  // 65 and the line end

unsigned long as_ulong(uint64_t v) { return static_cast<unsigned long>(v); }
double q_to_double(int64_t q) { return static_cast<double>(q) / 65536.0; }
double uq_to_double(uint64_t q) { return static_cast<double>(q) / 65536.0; }

// Bits 16..79 of a product, all ones when it has more: an absurd spread must not wrap into a
// narrow interval.
uint64_t mul_shift_saturated(uint64_t a, uint64_t b) {
    const unsigned __int128 p = (static_cast<unsigned __int128>(a) * b) >> 16;
    return p > kAllOnes ? kAllOnes : static_cast<uint64_t>(p);
}
uint64_t add_saturated(uint64_t a, uint64_t b) { return a > kAllOnes - b ? kAllOnes : a + b; }

// A mean as a divisor: 0 and less read as one ulp.
uint64_t divisor(int64_t mean) { return mean <= 0 ? 1 : static_cast<uint64_t>(mean); }

// Winitzki's approximation of erf, accurate to about 1e-4 everywhere.
double erf_winitzki(double x) {
    const double a = uq_to_double(kWinitzkiA);
    const double four_over_pi = uq_to_double(kFourOverPi);
    const double x2 = x * x;
    const double e = std::exp(-x2 * (four_over_pi + a * x2) / (1.0 + a * x2));
    const double r = std::sqrt(1.0 - e);
    return x < 0 ? -r : r;
}

// P(S > t) in percent for a normal S with the given mean and standard error. Without spread S is
// its point estimate, so the answer is certain, or even at the threshold itself.
double percent_above(uint64_t s, uint64_t se, uint64_t t) {
    if (se == 0) return s > t ? 100.0 : (s < t ? 0.0 : 50.0);
    const double z = (static_cast<double>(s) - static_cast<double>(t)) / static_cast<double>(se);
    return 50.0 * (1.0 + erf_winitzki(z / std::sqrt(2.0)));
}

double share(uint64_t part, uint64_t total) {
    return total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(total);
}

void print_stats(FILE* out, const char* heading, const LookupTimeStats& s) {
    std::fprintf(out, "%s (N=%lu):\n", heading, as_ulong(s.n));
    std::fprintf(out, "  Mean:           %.2f ns\n", q_to_double(s.mean));
    std::fprintf(out, "  Std Dev:        %.2f ns\n", q_to_double(s.sd));
    std::fprintf(out, "  95%% Credible:   [%.2f, %.2f] ns\n", q_to_double(s.lower95), q_to_double(s.upper95));
    std::fprintf(out, "  99%% Credible:   [%.2f, %.2f] ns\n\n", q_to_double(s.lower99), q_to_double(s.upper99));
}

struct Speedup {
    uint64_t point;  // Q48.16
    uint64_t lower;
    uint64_t upper;
    double p11;  // percent
    double p20;
};

// The bucket-to-cache ratio of mean search times, its standard error from the relative standard
// errors of the two means, and the chance that it exceeds 1.1 and 2.0.
Speedup estimate_speedup(const LookupTimeStats& c, const LookupTimeStats& b) {
    if (c.n == 0 || b.n == 0) return Speedup{kQOne, 0, 0, 0.0, 0.0};
    const uint64_t s = q_div(b.mean <= 0 ? 0 : static_cast<uint64_t>(b.mean), divisor(c.mean));
    const uint64_t rc = q_div(static_cast<uint64_t>(c.se), divisor(c.mean));
    const uint64_t rb = q_div(static_cast<uint64_t>(b.se), divisor(b.mean));
    const uint64_t rel = q_sqrt_floor(add_saturated(mul_shift_saturated(rc, rc), mul_shift_saturated(rb, rb)));
    const uint64_t se_s = mul_shift_saturated(rel, s);
    const uint64_t half = mul_shift_saturated(se_s, kQZ95);
    return Speedup{s, s > half ? s - half : 0, add_saturated(s, half), percent_above(s, se_s, kThreshold11),
                   percent_above(s, se_s, kThreshold20)};
}

void print_report(FILE* out, const HotWordsCache* cache) {
    const LookupTimeStats c = bayes_cache_stats(cache);
    const LookupTimeStats b = bayes_bucket_stats(cache);
    const uint64_t hits = cache->hits;
    const uint64_t bucket_hits = cache->bucket_hits;
    const uint64_t misses = cache->misses;

    std::fputs("\nGenerating Bayesian inference report...\n", out);
    std::fputs("(Report uses current cache stats)\n", out);
    std::fprintf(out, "\n\u2554%s\u2557\n", kDoubleRule);
    std::fputs("\u2551         Bayesian Performance Analysis: Cache Impact            \u2551\n", out);
    std::fprintf(out, "\u255a%s\u255d\n\n", kDoubleRule);

    std::fputs("WITH CACHE ENABLED:\n", out);
    std::fputs(kSingleRule, out);
    print_stats(out, "Cache Hits", c);
    print_stats(out, "Bucket Searches", b);

    std::fputs("WITHOUT CACHE (Baseline):\n", out);
    std::fputs(kSingleRule, out);
    std::fprintf(out, "All Lookups (N=%lu):\n", as_ulong(hits + bucket_hits));
    std::fprintf(out, "  Mean:           %.2f ns\n", q_to_double(b.mean));
    std::fprintf(out, "  Std Dev:        %.2f ns\n", q_to_double(b.sd));
    std::fprintf(out, "  95%% Credible:   [%.2f, %.2f] ns\n\n", q_to_double(b.lower95), q_to_double(b.upper95));

    const Speedup sp = estimate_speedup(c, b);
    std::fputs("SPEEDUP ESTIMATE (Bucket vs Cache):\n", out);
    std::fputs(kSingleRule, out);
    std::fprintf(out, "  Point Estimate:         %.2f\u00d7\n", uq_to_double(sp.point));
    std::fprintf(out, "  95%% Credible Interval: [%.2f\u00d7, %.2f\u00d7]\n", uq_to_double(sp.lower),
                 uq_to_double(sp.upper));
    std::fprintf(out, "  P(Speedup > 1.1\u00d7):      %.1f%%  (credible improvement exists)\n", sp.p11);
    std::fprintf(out, "  P(Speedup > 2.0\u00d7):      %.1f%%  (significant speedup)\n\n", sp.p20);

    const uint64_t total = hits + bucket_hits + misses;
    std::fputs("CACHE EFFECTIVENESS:\n", out);
    std::fputs(kSingleRule, out);
    std::fprintf(out, "  Total Lookups:          %lu\n", as_ulong(total));
    std::fprintf(out, "  Cache Hits:             %lu (%.1f%%)\n", as_ulong(hits), share(hits, total));
    std::fprintf(out, "  Bucket Hits:            %lu (%.1f%%)\n", as_ulong(bucket_hits), share(bucket_hits, total));
    std::fprintf(out, "  Misses:                 %lu (%.1f%%)\n\n", as_ulong(misses), share(misses, total));

    // With nothing found either way there is no average to compare: both read 0 and the caching
    // neither gains nor loses.
    const double found = static_cast<double>(hits) + static_cast<double>(bucket_hits);
    const double baseline = q_to_double(b.mean);
    const double with_cache =
        found > 0 ? (static_cast<double>(hits) * q_to_double(c.mean) + static_cast<double>(bucket_hits) * baseline) / found
                  : 0.0;
    const double saved = baseline - with_cache;
    std::fputs("OVERALL PERFORMANCE (WITH vs WITHOUT CACHE):\n", out);
    std::fputs(kSingleRule, out);
    std::fprintf(out, "  Baseline (all bucket):  %.2f ns/lookup\n", baseline);
    std::fprintf(out, "  With cache:             %.2f ns/lookup\n", with_cache);
    std::fprintf(out, "  Overall Speedup:        %.2f\u00d7\n", with_cache > 0 ? baseline / with_cache : 1.0);
    std::fprintf(out, "  Time Saved per Lookup:  %.2f ns (%.1f%%)\n\n", saved, baseline > 0 ? saved * 100.0 / baseline : 0.0);

    std::fprintf(out, "\u255a%s\u255d\n\n", kDoubleRule);
}

}  // namespace

LookupTimeStats bayes_cache_stats(const HotWordsCache* c) {
    if (c == nullptr) return LookupTimeStats{};
    return q_lookup_time_stats(c->cache_samples, c->cache_time_sum, c->cache_square_sum);
}

LookupTimeStats bayes_bucket_stats(const HotWordsCache* c) {
    if (c == nullptr) return LookupTimeStats{};
    return q_lookup_time_stats(c->bucket_samples, c->bucket_time_sum, c->bucket_square_sum);
}

// ( a b -- a+b ) wraps; flags a missing operand
void w_q_plus(VM* vm) {
    binary(vm, [](uint64_t a, uint64_t b) { return a + b; });
}

// ( a b -- a-b ) wraps; flags a missing operand
void w_q_minus(VM* vm) {
    binary(vm, [](uint64_t a, uint64_t b) { return a - b; });
}

// ( a b -- a*b ) bits 16..79 of the product; flags a missing operand
void w_q_star(VM* vm) { binary(vm, q_mul); }

// ( a b -- a/b ) 0 when b is 0, all ones when a >= 2^48; flags a missing operand
void w_q_slash(VM* vm) { binary(vm, q_div); }

// ( a -- |a| ) the most negative cell stays as it is; flags a missing operand
void w_q_abs(VM* vm) {
    unary(vm, [](uint64_t a) { return static_cast<int64_t>(a) < 0 ? uint64_t{0} - a : a; });
}

// ( a -- -a ) flags a missing operand
void w_q_neg(VM* vm) {
    unary(vm, [](uint64_t a) { return uint64_t{0} - a; });
}

// ( a -- ln a ) 0 for 0 and for 1.0; flags a missing operand
void w_q_log(VM* vm) {
    unary(vm, [](uint64_t a) { return a == 0 || a == kQOne ? 0 : static_cast<uint64_t>(q_log(a)); });
}

// ( a -- e^a ) a signed; flags a missing operand
void w_q_exp(VM* vm) {
    unary(vm, [](uint64_t a) { return q_exp(static_cast<int64_t>(a)); });
}

// ( a -- sqrt a ) flags a missing operand
void w_q_sqrt(VM* vm) { unary(vm, q_sqrt); }

// ( a -- sin a ) radians, signed; flags a missing operand
void w_q_sin(VM* vm) {
    unary(vm, [](uint64_t a) { return static_cast<uint64_t>(q_sin(static_cast<int64_t>(a))); });
}

// ( a -- cos a ) radians, signed; flags a missing operand
void w_q_cos(VM* vm) {
    unary(vm, [](uint64_t a) { return static_cast<uint64_t>(q_cos(static_cast<int64_t>(a))); });
}

// ( n -- q ) 0 for negative n, wraps above 2^47; flags a missing operand
void w_q_from_int(VM* vm) {
    unary(vm, [](uint64_t n) { return static_cast<int64_t>(n) < 0 ? 0 : n << 16; });
}

// ( q -- n ) rounds towards minus infinity; flags a missing operand
void w_q_to_int(VM* vm) { vm_push(vm, vm_pop(vm) >> 16); }

// ( -- 1.0 ) flags a full stack
void w_q_one(VM* vm) { push_u(vm, kQOne); }

// ( -- 0 ) flags a full stack
void w_q_zero(VM* vm) { vm_push(vm, 0); }

// ( -- 65536 ) flags a full stack
void w_q_scale(VM* vm) { push_u(vm, kQOne); }

// ( a b -- flag ) flags a missing operand
void w_q_equal(VM* vm) {
    binary(vm, [](uint64_t a, uint64_t b) { return static_cast<uint64_t>(flag(a == b)); });
}

// ( a b -- flag ) unsigned; flags a missing operand
void w_q_less(VM* vm) {
    binary(vm, [](uint64_t a, uint64_t b) { return static_cast<uint64_t>(flag(a < b)); });
}

// ( a b -- flag ) unsigned; flags a missing operand
void w_q_greater(VM* vm) {
    binary(vm, [](uint64_t a, uint64_t b) { return static_cast<uint64_t>(flag(a > b)); });
}

// ( a -- flag ) flags a missing operand
void w_q_zero_equal(VM* vm) {
    unary(vm, [](uint64_t a) { return static_cast<uint64_t>(flag(a == 0)); });
}

// ( a b -- max ) unsigned; flags a missing operand
void w_q_max(VM* vm) {
    binary(vm, [](uint64_t a, uint64_t b) { return a > b ? a : b; });
}

// ( a b -- min ) unsigned; flags a missing operand
void w_q_min(VM* vm) {
    binary(vm, [](uint64_t a, uint64_t b) { return a < b ? a : b; });
}

// ( q -- ) prints the unsigned value with five decimals and flushes; flags a missing operand
void w_q_print(VM* vm) {
    const uint64_t q = pop_u(vm);
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%05u ", as_ulong(q >> 16),
                  static_cast<unsigned>(((q & 0xFFFF) * 100000) / 65536));
    std::fputs(text, vm->out);
    std::fflush(vm->out);
}

bool q_array_pop(VM* vm, uint64_t* addr_out, uint64_t* count_out) {
    const int64_t n = vm_pop(vm);
    const uint64_t addr = pop_u(vm);
    if (n <= 0 || addr > kLastArrayStart) {
        vm_fail(vm, "inference: bad array reference (addr=%lu u=%ld)", as_ulong(addr), static_cast<long>(n));
        vm_push(vm, 0);
        return false;
    }
    const auto count = static_cast<uint64_t>(n);
    if (count > (kMemSize - addr) / 8 || !vm_range_ok(vm, addr, count * 8)) {
        vm_fail(vm, "inference: array reference out of bounds (addr=%lu u=%ld)", as_ulong(addr),
                static_cast<long>(n));
        vm_push(vm, 0);
        return false;
    }
    *addr_out = addr;
    *count_out = count;
    return true;
}

// ( addr n -- var ) fails on a missing operand, on n < 1 or an address past memory, on cells
// that would run past memory; a failure pushes 0
void w_q_variance(VM* vm) {
    uint64_t addr = 0;
    uint64_t count = 0;
    if (!q_array_pop(vm, &addr, &count)) return;
    push_u(vm, q_variance_cells(vm->memory + addr, static_cast<size_t>(count)));
}

// ( -- mean ) Q48.16 ns of a cache hit; 0 without a cache; flags a full stack
void w_bayes_cache_mean(VM* vm) { vm_push(vm, bayes_cache_stats(vm->hotwords_cache).mean); }

// ( -- lower ) 95% bound of a cache hit; 0 without a cache; flags a full stack
void w_bayes_cache_lower(VM* vm) { vm_push(vm, bayes_cache_stats(vm->hotwords_cache).lower95); }

// ( -- upper ) 95% bound of a cache hit; 0 without a cache; flags a full stack
void w_bayes_cache_upper(VM* vm) { vm_push(vm, bayes_cache_stats(vm->hotwords_cache).upper95); }

// ( -- mean ) Q48.16 ns of a bucket hit; 0 without a cache; flags a full stack
void w_bayes_bucket_mean(VM* vm) { vm_push(vm, bayes_bucket_stats(vm->hotwords_cache).mean); }

// ( -- lower ) 95% bound of a bucket hit; 0 without a cache; flags a full stack
void w_bayes_bucket_lower(VM* vm) { vm_push(vm, bayes_bucket_stats(vm->hotwords_cache).lower95); }

// ( -- upper ) 95% bound of a bucket hit; 0 without a cache; flags a full stack
void w_bayes_bucket_upper(VM* vm) { vm_push(vm, bayes_bucket_stats(vm->hotwords_cache).upper95); }

// ( -- ) prints the cache impact report; never fails
void w_physics_bayesian_report(VM* vm) {
    if (vm->hotwords_cache == nullptr) {
        std::fputs("PHYSICS-BAYESIAN-REPORT: Cache not initialized\n", vm->out);
        return;
    }
    print_report(vm->out, vm->hotwords_cache);
}
