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

=== WINDOW-DIVERSITY counts the changes between the words run so far
# The built-in suite has run by now, so the window is warm and its size is the runtime's choice;
# the count of changes lies below it. (The exact count on a cold window is a unit test.)
--- in
: AB 10 0 DO DUP DROP LOOP ;
1 AB DROP WINDOW-DIVERSITY 0 4096 WITHIN . CR
--- out
-1 
