# System initialisation: the core capsule's words after start-up (cases marked init: yes run with a
# copy of capsules/), INIT again at the prompt, INIT without a capsule, and the (- comment.

=== the capsule loads without a sound at start-up; stack and address helpers
init: yes
args: -s --log-error
--- in
1 2 NIP . 1 2 TUCK .S
CELL . 100 CELL+ . 100 CELL- . 5 CHAR+ . 9 CHARS . CR
0 ALIGNED . 1 ALIGNED . 8 ALIGNED . 13 ALIGNED . -9 ALIGNED . CR
1000 10 BOUNDS . . 1000 10 3 /STRING . . CR
--- out
2 <3> 2 1 2 
8 108 92 6 9 
0 8 8 16 -8 
1000 1010 7 1003 
--- err
--- status
0

=== U* gives the full unsigned product, U/MOD divides it back
init: yes
args: -s --log-error
--- in
3 4 U* . . CR
-1 -1 U* U. U. CR
-1 2 U* U. U. CR
4294967296 4294967296 U* . . CR
7 0 3 U/MOD . . CR
-1 -2 -1 U/MOD U. U. CR
0 1 2 U/MOD U. U. CR
123456789012 987654 U* 987654 U/MOD . . CR
1 0 0 U/MOD 99 .
--- out
0 12 
18446744073709551614 1 
1 18446744073709551614 
1 0 
2 1 
18446744073709551615 18446744073709551614 
9223372036854775808 0 
123456789012 0 
--- err
ERROR: /: Division by zero

=== 2VARIABLE starts at zero and 2CONSTANT keeps the order of its cells
init: yes
args: -s --log-error
--- in
2VARIABLE DV DV 2@ . . 5 6 DV 2! DV 2@ . . CR
7 8 2CONSTANT DC DC . . DC 2DROP DEPTH . CR
--- out
0 0 6 5 
8 7 0 
--- err

=== INIT at the prompt loads the capsule again, ends its line and leaves its blocks zeroed
init: yes
args: -s --log-warn
--- in
1 BLOCK DROP 77 1 BLOCK C! UPDATE
INIT 99 .
1 2 NIP . 1 BLOCK C@ . CR
--- out
2 0 
--- err
WARN: Some system tests marked as unimplemented due to system-level effects

=== without a capsule INIT only says so, and the capsule's words are absent
args: -s --log-error
--- in
2 LOG-LEVEL! INIT
0 LOG-LEVEL! 1 2 NIP
3 .
--- out
3 \c
--- err
INFO: INIT: Starting system initialization from init.4th
INFO: INIT: ./capsules/core/init.4th not found — skipping
ERROR: UNKNOWN WORD: 'NIP'
--- status
0

=== (- skips to its matching parenthesis, nesting included
args: -s --log-warn
--- in
(- a (b) c ) 5 .
(- ( ( ) ) ) 6 . (- ) 7 .
(-   ) 8 .
--- out
5 6 7 8 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects

=== an unterminated (- ends its line with a WARN, also when nothing follows it
args: -s --log-warn
--- in
(- unterminated ( ) 9 .
10 .
11 (-
.
--- out
10 11 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: (- comment not terminated
WARN: (- comment not terminated
