# The heartbeat's clock and the rolling window seen from a script. The worker ticks on its own, so
# the cases look at how the count moves, not at its value.

=== the clock moves on by itself while Forth runs
--- in
: ADVANCES HEARTBEAT-TICKS@ BEGIN DUP HEARTBEAT-TICKS@ < UNTIL DROP -1 ;
ADVANCES . CR
--- out
-1 

=== WAIT moves the clock by n at least; 0 and negative counts change nothing
--- in
HEARTBEAT-TICKS@ 1000 WAIT HEARTBEAT-TICKS@ SWAP - 999 > . CR
0 WAIT -5 WAIT .S
--- out
-1 
<0> 

=== WAIT on an empty stack and HEARTBEAT-TICKS@ on a full one fail and push nothing
args: -s --log-error
--- in
WAIT 7 .
: FILL 0 DO I LOOP ; 1024 FILL HEARTBEAT-TICKS@ 7 .
DROP DEPTH . CR
--- out
1023 
--- err
ERROR: WAIT: stack underflow

=== WINDOW-DIVERSITY counts the changes between the words run so far, oldest first
# The window is cold (fewer than 1024 words ran), so it spans all 4096 slots: the unwritten ones
# hold 0, the ID of DROP. Then LIT LIT (DO), ten times DUP DROP (LOOP), and EXIT: every step but
# LIT to LIT changes the ID. Words run at the prompt are not recorded.
--- in
: AB 10 0 DO DUP DROP LOOP ;
1 AB DROP WINDOW-DIVERSITY . CR
--- out
33 
