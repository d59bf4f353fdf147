// Words of the heat-aware lookup: percentiles, strategy, bucket order, the lookup benchmarks and
// the hot-words cache's reports.
#pragma once
struct VM;
void w_heat_percentiles(VM* vm);
void w_lookup_strategy_fetch(VM* vm);
void w_lookup_strategy_store(VM* vm);
void w_reorg_buckets(VM* vm);
void w_show_heat_optimization(VM* vm);
void w_compare_lookups(VM* vm);
void w_bench_dict_lookup(VM* vm);
void w_physics_cache_stats(VM* vm);
void w_physics_toggle_cache(VM* vm);
void w_physics_reset_stats(VM* vm);
void w_physics_build_info(VM* vm);
