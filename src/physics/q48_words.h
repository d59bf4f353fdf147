// The Q. words over Q48.16 cells, the BAYES- words over the hot-words cache's search times, and
// the cache impact report.
#pragma once
#include <cstdint>

#include "physics/q48.h"

struct VM;
struct HotWordsCache;

// The timing statistics of the cache-hit and the bucket-hit block; all zero for a null cache.
// They read the statistics without dict_lock: a search in between only moves the figures.
LookupTimeStats bayes_cache_stats(const HotWordsCache* c);
LookupTimeStats bayes_bucket_stats(const HotWordsCache* c);

// Pops n, then addr, for a word over the n cells from VM address addr (any alignment): false
// after logging the bad-reference or out-of-bounds error, setting the flag and pushing 0 when
// n < 1, addr lies past memory or the cells would run past it. A missing operand counts as 0.
bool q_array_pop(VM* vm, uint64_t* addr, uint64_t* count);

void w_q_plus(VM* vm);
void w_q_minus(VM* vm);
void w_q_star(VM* vm);
void w_q_slash(VM* vm);
void w_q_abs(VM* vm);
void w_q_neg(VM* vm);
void w_q_log(VM* vm);
void w_q_exp(VM* vm);
void w_q_sqrt(VM* vm);
void w_q_sin(VM* vm);
void w_q_cos(VM* vm);
void w_q_from_int(VM* vm);
void w_q_to_int(VM* vm);
void w_q_one(VM* vm);
void w_q_zero(VM* vm);
void w_q_scale(VM* vm);
void w_q_equal(VM* vm);
void w_q_less(VM* vm);
void w_q_greater(VM* vm);
void w_q_zero_equal(VM* vm);
void w_q_max(VM* vm);
void w_q_min(VM* vm);
void w_q_print(VM* vm);
void w_q_variance(VM* vm);

void w_bayes_cache_mean(VM* vm);
void w_bayes_cache_lower(VM* vm);
void w_bayes_cache_upper(VM* vm);
void w_bayes_bucket_mean(VM* vm);
void w_bayes_bucket_lower(VM* vm);
void w_bayes_bucket_upper(VM* vm);
void w_physics_bayesian_report(VM* vm);
