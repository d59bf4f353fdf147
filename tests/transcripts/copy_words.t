# MOVE (silent failures), CMOVE and CMOVE> (logged failures): copy order, bounds, counts.
# The refusal of copies between buffers of two different volumes is covered by the unit tests,
# since a second volume cannot be attached from Forth here.

=== CMOVE copies upwards byte by byte, CMOVE> downwards, MOVE as if through a buffer
--- in
: ABC S" ABCDEF" PAD SWAP CMOVE ;
ABC PAD DUP 1+ 5 CMOVE PAD 6 TYPE CR
ABC PAD DUP 1+ 5 CMOVE> PAD 6 TYPE CR
ABC PAD DUP 1+ 5 MOVE PAD 6 TYPE CR
ABC PAD 1+ PAD 5 MOVE PAD 6 TYPE CR
ABC PAD 1+ PAD 5 CMOVE PAD 6 TYPE CR
ABC PAD 1+ PAD 5 CMOVE> PAD 6 TYPE CR
ABC PAD 2 + PAD 2 CMOVE PAD 6 TYPE
--- out
AAAAAA
AABCDE
AABCDE
BCDEFF
BCDEFF
FFFFFF
CDCDEF\c

=== a count of 0 copies nothing and checks nothing
args: -s --log-error
--- in
-1 -1 0 CMOVE -1 -1 0 CMOVE> 1 .
PAD PAD 0 MOVE 2 .
--- out
1 2 \c

=== CMOVE and CMOVE> failures are logged and write nothing
args: -s --log-error
--- in
: ABC S" ABCDEF" PAD SWAP CMOVE ;
1 2 CMOVE
DEPTH . 2DROP
PAD PAD -1 CMOVE
0 5242368 1000 CMOVE
PAD 5242878 3 CMOVE
ABC PAD 5242879 2 CMOVE>
1 2 CMOVE>
PAD PAD -5 CMOVE>
-1 0 5 CMOVE>
5242879 C@ . DEPTH .
--- out
2 0 2 \c
--- err
ERROR: CMOVE: stack underflow
ERROR: CMOVE: negative count
ERROR: CMOVE: out-of-bounds (src=0 dst=5242368 n=1000)
ERROR: CMOVE: out-of-bounds (src=5242368 dst=5242878 n=3)
ERROR: CMOVE>: out-of-bounds (src=5242368 dst=5242879 n=2)
ERROR: CMOVE>: stack underflow
ERROR: CMOVE>: negative count
ERROR: CMOVE>: out-of-bounds (src=-1 dst=0 n=5)

=== MOVE failures are silent and write nothing
args: -s --log-error
--- in
1 2 MOVE 99 .
DEPTH . 2DROP
0 5242368 1000 MOVE 99 .
PAD PAD -1 MOVE 99 .
-1 0 5 MOVE 99 .
0 5242876 5 MOVE 99 .
5242876 C@ . DEPTH .
--- out
2 0 0 \c

=== copies between a RAM block buffer and a volume block buffer are allowed
--- in
2048 BLOCK 1 BLOCK 10 CMOVE 1 .
1 BLOCK 2048 BLOCK 10 CMOVE> 2 .
1 BLOCK 2048 BLOCK 10 MOVE 3 .
--- out
1 2 3 \c
