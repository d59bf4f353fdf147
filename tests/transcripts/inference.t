# The inference engine's words: its two fits over arrays of cells, a run on demand, and the
# heartbeat's runs that WAIT brings about. The worker ticks on its own, so the cases look at what
# every run leaves, not at when one happened.

=== the decay-slope fit of a falling series, of one value and of a constant series
--- in
300 HERE ! 200 HERE 8 + ! 100 HERE 16 + ! HERE 3 INFER-DECAY-SLOPE Q.TO-INT . CR
HERE 1 INFER-DECAY-SLOPE . CR
: FLAT 10 0 DO 5000 HERE I 8 * + ! LOOP ; FLAT HERE 10 INFER-DECAY-SLOPE . CR
1048576 HERE ! 524288 HERE 8 + ! 262144 HERE 16 + ! HERE 3 INFER-DECAY-SLOPE . CR
--- out
0 
0 
0 
45426 

=== fewer than 256 values give their own count as the window width
--- in
100 HERE ! 200 HERE 8 + ! 300 HERE 16 + ! HERE 3 INFER-WINDOW-WIDTH . CR
: RAMP 768 0 DO I 256 MOD HERE I 8 * + ! LOOP ; RAMP HERE 768 INFER-WINDOW-WIDTH . CR
--- out
3 
256 

=== bad array references log, fail and push 0
args: -s --log-error
--- in
4096 0 INFER-DECAY-SLOPE
. CR
5242873 1 INFER-WINDOW-WIDTH
. CR
--- out
0 
0 
--- err
ERROR: inference: bad array reference (addr=4096 u=0)
ERROR: inference: array reference out of bounds (addr=5242873 u=1)

=== a run on demand leaves the early-exit flag at 0 or 1 and no error
--- in
INFER-RUN INFER-EARLY-EXIT@ DUP 0= SWAP 1 = OR . CR
--- out
-1 

=== once the window is warm, WAIT brings about a full run, which leaves its fit quality
# The width is inferred only while the mode selector has window-width inference on.
--- in
: WORK 2000 0 DO I DROP LOOP ; WORK 1000 WAIT
INFER-FIT@ . INFER-WINDOW@ 4097 < . CR
--- out
52429 -1 
