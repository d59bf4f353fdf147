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
// Square root by Newton's method (at most 8 steps).
uint64_t q_sqrt(uint64_t x);
// The exact square root, truncated: floor(sqrt(x / 65536)) in Q48.16, for every x.
uint64_t q_sqrt_floor(uint64_t x);
// e^x, x signed, by the series to the tenth power.
uint64_t q_exp(int64_t x);
// Natural logarithm of x read unsigned; may be negative (two's complement).
int64_t q_log(uint64_t x);
// Sine and cosine of x radians, x signed.
int64_t q_sin(int64_t x);
int64_t q_cos(int64_t x);
// Population variance, Q48.16, of n plain unsigned integers; 0 for n = 0.
uint64_t q_variance(const uint64_t* values, size_t n);
// The same population variance over a series given as n distinct values, values[j] occurring
// counts[j] times: bit for bit what q_variance gives for the series written out.
uint64_t q_variance_counted(const uint64_t* values, const uint32_t* counts, size_t n);
