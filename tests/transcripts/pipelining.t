# The transition-metrics words from a script. Nothing counts transitions in this build, so every
# record stays as it was created: the reports show zeros and the analyses have nothing to analyse.
# Their answers over filled records are checked by the unit tests.

=== PIPELINING-ENABLE says that the option is off
--- in
PIPELINING-ENABLE
--- out
(pipelining metrics: disabled - recompile with ENABLE_PIPELINING=1)

=== on a fresh system every word has a record, and a reset reaches each of them every time
# The only case that pins the size of the word set: add one to both counts for each new word.
--- in
PIPELINING-STATS
PIPELINING-RESET-ALL PIPELINING-RESET-ALL
--- out

Pipelining Statistics (Aggregate)
====================
Total Words in Dictionary:     416
Words with Metrics:            416 (100.0%)
Total Transitions Observed:    0
Total Prefetch Attempts:       0
Total Prefetch Hits:           0
Total Prefetch Misses:         0

(reset 416 word metrics)
(reset 416 word metrics)

=== a word's metrics are all zero, with no hit-rate line, for built-in and new words alike
--- in
S" DUP" PIPELINING-SHOW-STATS
: Fresh-word 1 ; S" Fresh-word" PIPELINING-SHOW-STATS
--- out

Transition Metrics for: DUP
====================
Total Transitions Observed: 0
Prefetch Attempts:          0
Prefetch Hits:              0
Prefetch Misses:            0
Latency Saved (ns):         0
Misprediction Cost (ns):    0
Most Likely Next Word ID:   0
Probability (Q48.16):       0x0


Transition Metrics for: Fresh-word
====================
Total Transitions Observed: 0
Prefetch Attempts:          0
Prefetch Hits:              0
Prefetch Misses:            0
Latency Saved (ns):         0
Misprediction Cost (ns):    0
Most Likely Next Word ID:   0
Probability (Q48.16):       0x0

\c

=== unknown names are echoed as given; names are case-sensitive
--- in
S" NoSuchWord" PIPELINING-SHOW-STATS
S" dup" PIPELINING-SHOW-STATS
S" dup" PIPELINING-ANALYZE-WORD
S" dup" 3 PIPELINING-SHOW-TOP-TRANSITIONS
--- out
(word not found: NoSuchWord)
(word not found: dup)
(word not found)
(word not found or no metrics)

=== the analyses find no data for an existing word, however often it has run
--- in
S" SWAP" PIPELINING-ANALYZE-WORD
S" SWAP" 1 PIPELINING-SHOW-TOP-TRANSITIONS
S" SWAP" 20 PIPELINING-SHOW-TOP-TRANSITIONS
: T1 SWAP SWAP ; 1 2 T1 T1 . . CR
S" T1" PIPELINING-ANALYZE-WORD
--- out
(no transition data)
(no transitions recorded yet)
(no transitions recorded yet)
2 1 
(no transition data)

=== a count outside 1..20 is reported, not an error, and the arguments are consumed
--- in
S" SWAP" 0 PIPELINING-SHOW-TOP-TRANSITIONS
S" SWAP" 21 PIPELINING-SHOW-TOP-TRANSITIONS
S" SWAP" -5 PIPELINING-SHOW-TOP-TRANSITIONS DEPTH . CR
--- out
(invalid count: must be 1-20)
(invalid count: must be 1-20)
(invalid count: must be 1-20)
0 

=== missing arguments and addresses outside VM memory fail without a message
# A failure ends the line, so no 99 is printed; a short stack is left as it was.
args: -s --log-error
--- in
PIPELINING-SHOW-STATS 99 . CR
5 PIPELINING-ANALYZE-WORD 99 . CR
DEPTH . DROP CR
5 6 PIPELINING-SHOW-TOP-TRANSITIONS 99 . CR
DEPTH . DROP DROP CR
5242880 3 PIPELINING-SHOW-STATS 99 . CR
5242879 2 PIPELINING-ANALYZE-WORD 99 . CR
-1 1 1 PIPELINING-SHOW-TOP-TRANSITIONS 99 . CR
DEPTH . CR
--- out
1 
2 
0 
--- err
