# Block words on RAM blocks (1..2047) and on the default 1 MiB RAM disk (2048..2390, unformatted
# at start). Block words fail silently, so "... 99 ." printing nothing shows an error. PUT stores
# a string at the start of a block and writes it through with UPDATE.

=== BLOCK hands out the four buffers, sets SCR, then reuses a clean buffer
--- in
1 BLOCK . SCR @ .
2 BLOCK . 3 BLOCK . 4 BLOCK . 5 BLOCK . SCR @ .
5 BLOCK . 1 BLOCK .
--- out
5238784 1 5239808 5240832 5241856 5238784 5 5238784 5239808 \c

=== refused block numbers and empty stacks
--- in
0 BLOCK 99 .
0 BUFFER 99 .
0 LOAD 99 .
0 LIST 99 .
BLOCK 99 .
65536 BLOCK 99 .
2391 BLOCK 99 .
0 SCR ! UPDATE 99 .
0 3 THRU 99 .
1 0 THRU 99 .
1 -3 THRU 99 .
1 THRU 99 .
1 2392 THRU 99 .
-1 SCR ! --> 99 .
2390 SCR ! --> 99 .
LOAD 99 .
DEPTH .
--- out
0 \c

=== the low 32 bits of a cell name the block
--- in
4294967297 BLOCK . SCR @ .
--- out
5238784 1 \c

=== UPDATE needs a buffer holding the block in SCR
--- in
1 BLOCK DROP UPDATE UPDATE 1 .
7 SCR ! UPDATE 99 .
2 .
--- out
1 2 \c

=== BUFFER only marks a buffer that holds the block; otherwise it zero-fills the block
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 5 ." 1 PUT 1 LOAD
1 BUFFER 1 LOAD 6 .
EMPTY-BUFFERS 1 BUFFER . 1 LOAD 6 .
1 BLOCK C@ .
--- out
5 5 5238784 0 \c

=== LOAD interprets the stored block and ends the calling line
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 1 ." 1 PUT
1 LOAD 2 .
SCR @ .
--- out
1 1 \c

=== LOAD sees the stored block, not a changed buffer
--- in
S" 8 ." 1 BLOCK SWAP CMOVE
1 LOAD
9 .
UPDATE 1 LOAD
--- out
9 8 \c

=== LOAD of an empty block ends the line too
--- in
3 LOAD 4 .
5 .
--- out
5 \c

=== a LOADed block is one line: newlines separate words and backslash skips to the next one
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 1 . \ 2 ." 4 PUT 10 4 BLOCK 9 + C! S" 3 ." 4 BLOCK 10 + SWAP CMOVE UPDATE
4 LOAD
: T 4 LOAD 7 . ; T
--- out
1 3 1 3 7 \c

=== THRU loads the range in order, whichever way round it is given
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 1 ." 1 PUT S" 2 ." 2 PUT S" 3 ." 3 PUT
3 1 THRU
CR 1 3 THRU
CR 2 2 THRU
--- out
1 2 3\s
1 2 3\s
2 \c

=== THRU stops at the first block that fails
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 1 ." 1 PUT S" 2 . NOSUCH 9 ." 2 PUT S" 3 ." 3 PUT
1 3 THRU
4 .
--- out
1 2 4 \c

=== --> interprets the next block line by line
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 1 2 +" 11 PUT 10 11 BLOCK 5 + C! S" ." 11 BLOCK 6 + SWAP CMOVE UPDATE
10 SCR ! --> 99 .
SCR @ .
--- out
3 11 \c

=== --> chains through blocks without coming back
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 21 . --> 8 ." 21 PUT S" 22 . --> 8 ." 22 PUT S" 23 ." 23 PUT
20 SCR ! --> 9 .
SCR @ .
--- out
21 22 23 23 \c

=== --> to a block without text continues after it
--- in
31 SCR ! --> 7 . SCR @ .
--- out
7 32 \c

=== a block that loads itself stops at the nesting limit
args: -s --log-error
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 1 LOAD" 1 PUT S" 5 ." 2 PUT
1 LOAD 9 .
1 2 THRU 9 .
2 LOAD
--- out
5 \c
--- err
ERROR: LOAD: nesting too deep (limit 64)
ERROR: LOAD: nesting too deep (limit 64)

=== LIST prints the stored block as sixteen numbered lines
--- in
2 LIST
S" hi" 3 BLOCK SWAP CMOVE 1 3 BLOCK 2 + C! 126 3 BLOCK 3 + C! UPDATE 3 LIST SCR @ .
--- out

Block 2
00:                                                                \s
01:                                                                \s
02:                                                                \s
03:                                                                \s
04:                                                                \s
05:                                                                \s
06:                                                                \s
07:                                                                \s
08:                                                                \s
09:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s


Block 3
00: hi.~                                                           \s
01:                                                                \s
02:                                                                \s
03:                                                                \s
04:                                                                \s
05:                                                                \s
06:                                                                \s
07:                                                                \s
08:                                                                \s
09:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s

3 \c

=== the default RAM disk starts unformatted: readable, writable after BLK-CONFIRM-FORMAT
--- in
2048 BLOCK C@ . 2390 BLOCK DROP
EMPTY-BUFFERS 2048 BUFFER 99 .
1 BLK-CONFIRM-FORMAT 99 .
2391 BLK-CONFIRM-FORMAT 99 .
2048 BLK-CONFIRM-FORMAT 2048 BUFFER . 2390 BLK-CONFIRM-FORMAT 2048 BLOCK .
--- out
0 5238784 5238784 \c

=== blocks on the volume persist through the page cache and FLUSH
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
2048 BLK-CONFIRM-FORMAT
S" 6 7 * ." 2100 PUT FLUSH EMPTY-BUFFERS
2100 LOAD
SAVE-BUFFERS 2100 BLOCK C@ EMIT
--- out
42 6\c

=== block metadata: RAM blocks keep none, volume blocks after formatting
--- in
1 1 BLK-ACL-ALLOW! 1 BLK-ACL-ALLOW@ . 5 1 BLK-ACL-TTL! 1 BLK-ACL-TTL@ . 1 BLK-OWNER@ .
1 2048 BLK-ACL-ALLOW! 99 .
2048 BLK-CONFIRM-FORMAT
7 2048 BLK-ACL-ALLOW! 2048 BLK-ACL-ALLOW@ . -1 2049 BLK-ACL-TTL! 2049 BLK-ACL-TTL@ . 2049 BLK-OWNER@ .
0 BLK-ACL-ALLOW@ 99 .
1 BLK-ACL-ALLOW! 99 .
DEPTH .
--- out
0 0 0 1 4294967295 0 1 \c

=== BLK-ATTACH with a handle that names no device pushes 0
--- in
0 BLK-ATTACH . 12345 BLK-ATTACH . -1 BLK-ATTACH .
BLK-ATTACH 99 .
--- out
0 0 0 \c

=== RELOCATE-BLOCK moves the data and redirects the old number
args: -s --log-warn
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" 42 ." 5 PUT
5 7 RELOCATE-BLOCK 7 LOAD
5 LOAD
5 9 RELOCATE-BLOCK 99 .
9 5 RELOCATE-BLOCK 99 .
8 8 RELOCATE-BLOCK 99 .
9 2391 RELOCATE-BLOCK 99 .
100 2100 RELOCATE-BLOCK 99 .
RELOCATE-BLOCK 99 .
--- out
42 42 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: blk: refused cross-device relocate LBN 100 -> 2100
