# Q48.16 words from a script: arithmetic and its saturation, the elementary functions on raw cells
# (signed where the argument is an angle or an exponent), unsigned comparison, printing, the
# variance of cells in memory with its array checks, the stack rules shared by every Q. word, and
# the statistics words on a fresh system, whose hot-words cache is off and so has no samples.

=== the four operations on whole numbers, and division by zero
--- in
1 Q.FROM-INT 2 Q.FROM-INT Q.+ Q.TO-INT . CR
5 Q.FROM-INT 2 Q.FROM-INT Q.- Q.TO-INT . CR
3 Q.FROM-INT 4 Q.FROM-INT Q.* Q.TO-INT . CR
10 Q.FROM-INT 2 Q.FROM-INT Q./ Q.TO-INT . CR
5 Q.FROM-INT 0 Q.FROM-INT Q./ Q.TO-INT . CR
--- out
3 
3 
12 
5 
0 

=== sums wrap, products keep bits 16 to 79, quotients of 2^48 and above saturate
--- in
-1 1 Q.+ . 0 1 Q.- . CR
-1 -1 Q.* . 1 1 Q.* . CR
10 Q.FROM-INT 3 Q.FROM-INT Q./ . CR
281474976710656 1 Q./ . 281474976710655 -1 Q./ . CR
--- out
0 -1 
-562949953421312 0 
218453 
-1 0 

=== sign words, conversions and rounding towards minus infinity
--- in
3 Q.FROM-INT Q.NEG Q.ABS Q.TO-INT . CR
5 Q.FROM-INT Q.NEG Q.TO-INT . CR
-5 Q.FROM-INT . 0 Q.FROM-INT . CR
-9223372036854775808 Q.ABS . -9223372036854775808 Q.NEG . CR
-1 Q.TO-INT . -65537 Q.TO-INT . 65535 Q.TO-INT . CR
--- out
3 
-5 
0 0 
-9223372036854775808 -9223372036854775808 
-1 -2 0 

=== constants
--- in
Q.1 . CR
Q.SCALE . CR
Q.0 . CR
--- out
65536 
65536 
0 

=== elementary functions on whole numbers
--- in
4 Q.FROM-INT Q.SQRT Q.TO-INT . CR
Q.1 Q.LOG Q.TO-INT . CR
Q.0 Q.EXP Q.TO-INT . CR
Q.0 Q.SIN Q.TO-INT . CR
Q.0 Q.COS Q.TO-INT . CR
--- out
2 
0 
1 
0 
1 

=== elementary functions give their exact raw cells, and read angles and exponents as signed
--- in
4 Q.FROM-INT Q.SQRT . 2 Q.FROM-INT Q.SQRT . 16384 Q.SQRT . CR
Q.1 Q.EXP . Q.1 Q.NEG Q.EXP . 2 Q.FROM-INT Q.EXP . CR
1048576 Q.EXP . -1048575 Q.EXP . CR
2 Q.FROM-INT Q.LOG . 32768 Q.LOG . 10 Q.FROM-INT Q.LOG . 0 Q.LOG . CR
Q.1 Q.SIN . Q.1 Q.NEG Q.SIN . Q.1 Q.COS . Q.1 Q.NEG Q.COS . CR
-9223372036854775808 Q.SIN . -9223372036854775808 Q.COS . CR
--- out
131075 92684 32768 
178142 24109 484242 
-1 0 
45426 -45426 150904 0 
55147 -55147 35408 35408 
18774 -62824 

=== comparisons are unsigned and give well-formed flags
--- in
Q.1 Q.1 Q.= . Q.0 Q.1 Q.= . CR
Q.0 Q.1 Q.< . Q.1 Q.0 Q.< . CR
Q.1 Q.0 Q.> . Q.0 Q.1 Q.> . CR
Q.0 Q.0= . Q.1 Q.0= . CR
Q.1 Q.NEG Q.1 Q.> . Q.1 Q.NEG Q.1 Q.< . CR
--- out
-1 0 
-1 0 
-1 0 
-1 0 
-1 0 

=== MAX and MIN are unsigned
--- in
3 Q.FROM-INT 7 Q.FROM-INT Q.MAX Q.TO-INT . CR
3 Q.FROM-INT 7 Q.FROM-INT Q.MIN Q.TO-INT . CR
Q.1 Q.NEG Q.1 Q.MAX . Q.1 Q.NEG Q.1 Q.MIN . CR
--- out
7 
3 
-65536 65536 

=== Q.PRINT shows the unsigned value with five truncated decimals and a space
--- in
Q.1 Q.PRINT CR
3 Q.FROM-INT 2 Q.FROM-INT Q./ Q.PRINT 1 Q.PRINT 0 Q.PRINT CR
-1 Q.PRINT CR
--- out
1.00000 
1.50000 0.00001 0.00000 
281474976710655.99998 

=== population variance of cells in memory, at any alignment and up to the end of memory
--- in
100 HERE ! 200 HERE 8 + ! 300 HERE 16 + ! HERE 3 Q.VARIANCE DUP . Q.TO-INT . CR
HERE HERE 3 + 24 CMOVE> HERE 3 + 3 Q.VARIANCE . CR
HERE 1 Q.VARIANCE . 5242872 1 Q.VARIANCE . CR
100 5242856 ! 200 5242864 ! 300 5242872 ! 5242856 3 Q.VARIANCE . CR
--- out
436906666 6666 
436906666 
0 0 
436906666 

=== bad array references log, flag the line and push 0
args: -s --log-error
--- in
4096 0 Q.VARIANCE 99 .
.
4096 -1 Q.VARIANCE
.
5242880 1 Q.VARIANCE
.
-1 1 Q.VARIANCE
.
5242873 1 Q.VARIANCE
.
0 655361 Q.VARIANCE
.
Q.VARIANCE
. CR
--- out
0 0 0 0 0 0 0 
--- err
ERROR: inference: bad array reference (addr=4096 u=0)
ERROR: inference: bad array reference (addr=4096 u=-1)
ERROR: inference: bad array reference (addr=5242880 u=1)
ERROR: inference: bad array reference (addr=18446744073709551615 u=1)
ERROR: inference: array reference out of bounds (addr=5242873 u=1)
ERROR: inference: array reference out of bounds (addr=0 u=655361)
ERROR: inference: bad array reference (addr=0 u=0)

=== a missing operand counts as 0 and the result is still pushed; a full stack drops it
--- in
Q.+ 99 .
.S
DROP 7 Q.- 99 .
.S
DROP Q.EXP 99 .
. CR
: FILL7 1024 0 DO 7 LOOP ; FILL7 Q.1 99 .
. DEPTH . CR
--- out
<1> 0 
<1> -7 
65536 
7 1023 

=== the statistics words with no samples
# The mode selector switches the cache on and off as the heartbeat ticks, and a lookup with the
# cache on is timed; so the statistics are reset inside a definition, where no lookup follows.
--- in
: STATS PHYSICS-RESET-STATS BAYES-CACHE-MEAN BAYES-CACHE-LOWER BAYES-CACHE-UPPER .S
  BAYES-BUCKET-MEAN BAYES-BUCKET-LOWER BAYES-BUCKET-UPPER .S ;
STATS
--- out
Cache statistics reset.
<3> 0 0 0 
<6> 0 0 0 0 0 0 

=== the report with no samples
# A word whose access TTL is 0 re-checks at its first run and looks up ACL-RECHECK, which counts
# as a cache miss while the mode selector has the cache on: the words REPORT runs are given a TTL,
# and a first run of a definition with a literal does the same for the literal and EXIT runtimes.
--- in
: REPORT PHYSICS-RESET-STATS 1 . PHYSICS-BAYESIAN-REPORT 2 . CR ;
4096 ' . ACL-TTL!  4096 ' CR ACL-TTL!  4096 ' PHYSICS-BAYESIAN-REPORT ACL-TTL!
: WARM-UP 1 DROP ;  WARM-UP
REPORT
--- out
Cache statistics reset.
1 
Generating Bayesian inference report...
(Report uses current cache stats)

╔════════════════════════════════════════════════════════════════╗
║         Bayesian Performance Analysis: Cache Impact            ║
╚════════════════════════════════════════════════════════════════╝

WITH CACHE ENABLED:
─────────────────────────────────────────────────────────────────
Cache Hits (N=0):
  Mean:           0.00 ns
  Std Dev:        0.00 ns
  95% Credible:   [0.00, 0.00] ns
  99% Credible:   [0.00, 0.00] ns

Bucket Searches (N=0):
  Mean:           0.00 ns
  Std Dev:        0.00 ns
  95% Credible:   [0.00, 0.00] ns
  99% Credible:   [0.00, 0.00] ns

WITHOUT CACHE (Baseline):
─────────────────────────────────────────────────────────────────
All Lookups (N=0):
  Mean:           0.00 ns
  Std Dev:        0.00 ns
  95% Credible:   [0.00, 0.00] ns

SPEEDUP ESTIMATE (Bucket vs Cache):
─────────────────────────────────────────────────────────────────
  Point Estimate:         1.00×
  95% Credible Interval: [0.00×, 0.00×]
  P(Speedup > 1.1×):      0.0%  (credible improvement exists)
  P(Speedup > 2.0×):      0.0%  (significant speedup)

CACHE EFFECTIVENESS:
─────────────────────────────────────────────────────────────────
  Total Lookups:          0
  Cache Hits:             0 (0.0%)
  Bucket Hits:            0 (0.0%)
  Misses:                 0 (0.0%)

OVERALL PERFORMANCE (WITH vs WITHOUT CACHE):
─────────────────────────────────────────────────────────────────
  Baseline (all bucket):  0.00 ns/lookup
  With cache:             0.00 ns/lookup
  Overall Speedup:        1.00×
  Time Saved per Lookup:  0.00 ns (0.0%)

╚════════════════════════════════════════════════════════════════╝

2 
