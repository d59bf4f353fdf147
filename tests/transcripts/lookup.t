# The heat-aware lookup from a script: the strategy switch, the percentiles, the bucket
# reorganisation, and the reports of the hot-words cache. The mode selector switches the cache on
# and off as the heartbeat ticks, and the timings of COMPARE-LOOKUPS and BENCH-DICT-LOOKUP vary, so
# only their fixed lines are checked here (the unit tests check the rest, with a fake clock and
# the heartbeat stopped).

=== only 0 and 1 are stored as the strategy
# The heartbeat decides the strategy at its first tick and then once a second, and a stored value
# holds until the next decision. SETTLE waits until a tick has begun after the one under way when
# it looked, so the first decision is behind it.
--- in
: SETTLE BEGIN HEARTBEAT-TICKS@ UNTIL HEARTBEAT-TICKS@ 2 + BEGIN DUP HEARTBEAT-TICKS@ < UNTIL DROP ;
SETTLE
1 LOOKUP-STRATEGY! LOOKUP-STRATEGY@ . CR
2 LOOKUP-STRATEGY! -1 LOOKUP-STRATEGY! LOOKUP-STRATEGY@ . CR
0 LOOKUP-STRATEGY! LOOKUP-STRATEGY@ . .S
--- out
1 
1 
0 <0> 

=== the strategy words and HEAT-PERCENTILES fail on a short or full stack, changing nothing
args: -s --log-error
--- in
LOOKUP-STRATEGY! 7 .
: FILL 0 DO I LOOP ;
1022 FILL HEAT-PERCENTILES 7 .
DEPTH . CR
2 FILL LOOKUP-STRATEGY@ 7 .
DROP DEPTH . CR
--- out
1022 
1023 
--- err

=== the percentiles of a fresh dictionary are all zero, and REORG-BUCKETS refreshes them
--- in
HEAT-PERCENTILES .S
REORG-BUCKETS HEAT-PERCENTILES .S
--- out
<3> 0 0 0 
<6> 0 0 0 0 0 0 

=== after reorganising the buckets the newest definition of a name is still the one found
# When the buckets are ordered, the older T1 is the hotter one (4 uses against 1 compiled use);
# both are frozen so that their heats stay as counted.
--- in
: T1 1 ; S" T1" FREEZE-WORD T1 T1 T1 T1 . . . . CR
: T1 2 ; S" T1" FREEZE-WORD : T2 T1 ;
REORG-BUCKETS T1 . T2 . ' T1 ENTROPY@ . CR
--- out
1 1 1 1 
2 2 3 

=== SHOW-HEAT-OPTIMIZATION reports the strategy and the heat zones
# The heartbeat's own choice depends on what the start-up's suite left in the window: the
# strategy is set just before the report (the next decision is up to a second away).
--- in
0 LOOKUP-STRATEGY! SHOW-HEAT-OPTIMIZATION
--- out

===\sDictionary Heat Optimization Status ===
Lookup Strategy: NAIVE (newest-first search)
Heat Percentile Thresholds:
  25th percentile: 0
  50th percentile: 0
  75th percentile: 0

Heat Zones:
  TOP 25%   (hot)   : >= 0 heat
  MIDDLE 50% (warm)  : 0 - 0 heat
  BOTTOM 25% (cool)  : < 0 heat

\c

=== COMPARE-LOOKUPS wants a positive count and fails on an empty stack
# The strategy in force (the heartbeat's choice, after the start-up's built-in suite) is left alone.
args: -s --log-error
--- in
LOOKUP-STRATEGY@ 0 COMPARE-LOOKUPS -3 COMPARE-LOOKUPS LOOKUP-STRATEGY@ = . DEPTH . CR
COMPARE-LOOKUPS 7 .
--- out
Need positive iteration count
Need positive iteration count
-1 0 
--- err

=== BENCH-DICT-LOOKUP wants a count of at least 1
args: -s --log-error
--- in
0 BENCH-DICT-LOOKUP -5 BENCH-DICT-LOOKUP .S
BENCH-DICT-LOOKUP 7 .
DEPTH . CR
--- out
BENCH-DICT-LOOKUP: iterations must be >= 1
BENCH-DICT-LOOKUP: iterations must be >= 1
<0> 
BENCH-DICT-LOOKUP: Need iteration count on stack
0 
--- err

=== the cache reports: not built in, statistics reset
# PHYSICS-BUILD-INFO is left to the unit tests: its state lines follow the cache switch, which
# the mode selector moves as the heartbeat ticks.
--- in
PHYSICS-CACHE-STATS PHYSICS-TOGGLE-CACHE PHYSICS-RESET-STATS
--- out
Hot-words cache is disabled at compile time.
Rebuild with: make clean && make ENABLE_HOTWORDS_CACHE=1
Hot-words cache is disabled at compile time.
Cache statistics reset.
