// Q48.16 fixed point: the arithmetic of the adaptive runtime and of the Q. words. A value is one
// 64-bit cell read as cell / 65536. No floating point and no allocation: the functions run on the
// heartbeat worker, and every one is defined for every input.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t kQOne = 0x10000;    // 1.0
constexpr uint64_t kQPi = 0x3243F;     // pi
constexpr uint64_t kQTwoPi = 0x6487E;  // 2 pi
constexpr uint64_t kQLn2 = 0xB172;     // ln 2
constexpr uint64_t kQZ95 = 0x1F5AF;    // 1.9597, two-sided 95 %
constexpr uint64_t kQZ99 = 0x293B8;    // 2.5770, two-sided 99 %

// Bits 16..79 of the unsigned 128-bit product.
uint64_t q_mul(uint64_t a, uint64_t b);
// (a << 16) / b unsigned; 0 for b = 0, all ones for a >= 2^48.
uint64_t q_div(uint64_t a, uint64_t b);
// Square root by Newton's method (at most 8 steps): close up to about 8192.0, high beyond.
uint64_t q_sqrt(uint64_t x);
// The exact square root truncated to Q48.16 (the raw cell floor(sqrt(x * 65536))), for every x.
uint64_t q_sqrt_floor(uint64_t x);
// Floor of the square root of a plain integer, exact for every input.
uint64_t q_isqrt(uint64_t x);
// e^x, x signed, by the series to the tenth power.
uint64_t q_exp(int64_t x);
// Natural logarithm of x read unsigned; may be negative (two's complement); 0 for x = 0.
int64_t q_log(uint64_t x);
// Sine and cosine of x radians, x signed.
int64_t q_sin(int64_t x);
int64_t q_cos(int64_t x);
// Population variance, Q48.16, of n plain unsigned integers; 0 for n = 0.
uint64_t q_variance(const uint64_t* values, size_t n);
// The same population variance over a series given as n distinct values, values[j] occurring
// counts[j] times: bit for bit what q_variance gives for the series written out.
uint64_t q_variance_counted(const uint64_t* values, const uint32_t* counts, size_t n);
// As q_variance, over n 64-bit cells stored from cells on at any byte alignment (VM memory).
uint64_t q_variance_cells(const void* cells, size_t n);

// What one timing block of the hot-words cache says about its search time: Q48.16 nanoseconds
// (se is the standard error of the mean, sd / sqrt n) and the sample count. All zero for n = 0.
struct LookupTimeStats {
    int64_t mean;
    int64_t sd;
    int64_t se;
    int64_t lower95;
    int64_t upper95;
    int64_t lower99;
    int64_t upper99;
    uint64_t n;
};
// From the block's sample count, Q48.16 time sum and Q48.16 square sum. The square roots are the
// exact ones (q_sqrt_floor): squared nanoseconds lie far beyond where q_sqrt settles.
LookupTimeStats q_lookup_time_stats(uint64_t n, uint64_t time_sum, uint64_t square_sum);
