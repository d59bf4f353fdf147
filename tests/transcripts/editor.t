# The screen editor: SHOW, L, S and the EDIT loop, which reads its commands from standard input.
# Screens are blocks 1..5119; with the default 1 MiB RAM disk, blocks from 2048 on lie on an
# unformatted volume and have no line address until it is formatted.

=== EDIT sets a line, lists it, quits, and the lines typed never reach the interpreter
--- in
1 EDIT
s 3 hello
l 3
q
5 . SCR @ .
--- out
Screen 1:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 1> ok
SCR 1> hello                                                          \s
SCR 1> 5 1 \c

=== texts are cut to 64 characters or padded with spaces; commands take either case
--- in
2 EDIT
s 0 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxabcdefghij
S\t1   short \s
L 0
l\t1
Q
--- out
Screen 2:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 2> ok
SCR 2> ok
SCR 2> xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxabcd
SCR 2> short                                                          \s
SCR 2> \c

=== usage texts, help, unknown commands and errors inside the loop
args: -s --log-error
--- in
1 EDIT
s 16 x
s x
s
l
l 16
l 99999999999999999999999
h

z
w
q
--- out
Screen 1:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 1> error: bad SCR/line
SCR 1> usage: s <0..15> <text>
SCR 1> usage: s <0..15> <text>
SCR 1> usage: l <0..15>
SCR 1> error
SCR 1> error
SCR 1> Commands: p=print, l <n>=line, s <n> <text>=set, n=next, b=prev, w=write, q=quit
SCR 1> h for help
SCR 1> h for help
SCR 1> saved
SCR 1> \c
--- err
ERROR: L: line out of range (0..15)
ERROR: L: line out of range (0..15)

=== b stops at screen 1, n moves on, p shows the screen again
--- in
1 EDIT
b
n
s 0 two
p
q
--- out
Screen 1:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 1> Screen 1:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 1> Screen 2:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 2> ok
SCR 2> Screen 2:
 0: two                                                            \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 2> \c

=== n stops at screen 5119
args: -s --ram-disk=8
--- in
5119 BLK-CONFIRM-FORMAT 5119 EDIT
n
q
--- out
Screen 5119:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 5119> Screen 5119:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 5119> \c

=== end of input at the prompt ends EDIT without an error
args: -s --log-error
--- in
3 EDIT
--- out
Screen 3:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
SCR 3> \c
--- err

=== EDIT refuses screens outside 1..5119 and an empty stack
args: -s --log-error
--- in
0 EDIT
5120 EDIT
EDIT
-1 EDIT
7 . SCR @ .
--- out
7 0 \c
--- err
ERROR: EDIT: block out of range
ERROR: EDIT: block out of range
ERROR: EDIT: stack underflow (needs block#)
ERROR: EDIT: block out of range

=== EDIT on a screen without a line address stops after the header and reads nothing
args: -s --log-error
--- in
2048 EDIT
q
8 .
--- out
Screen 2048:
8 \c
--- err
ERROR: UNKNOWN WORD: 'q'

=== S copies from VM memory into a line of the screen in SCR, and LOAD sees it
--- in
S" hello world" PAD SWAP CMOVE 1 SCR ! PAD 5 2 S 2 L
S" 7 ." 0 S 1 LOAD
1 LIST
--- out
hello                                                          \s
7 
Block 1
00: 7 .                                                            \s
01:                                                                \s
02: hello                                                          \s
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

\c

=== how stored bytes are shown
--- in
1 SCR ! 65 1 BLOCK C! 1 1 BLOCK 1+ C! 127 1 BLOCK 2 + C! 126 1 BLOCK 4 + C! UPDATE 0 L
--- out
A.. ~                                                          \s

=== SHOW, L and S report their errors
args: -s --log-error
--- in
0 SCR ! SHOW
5120 SCR ! SHOW
L
16 L
-1 L
0 SCR ! 1 L
2391 SCR ! 1 L
1 2 S
DEPTH .
2DROP 1 2 16 S
DEPTH .
0 SCR ! PAD 1 0 S
2391 SCR ! PAD 1 0 S
1 SCR ! -1 5 0 S
1 SCR ! 5242878 5 0 S
1 SCR ! 0 5242881 0 S
1 SCR ! 5242880 -3 0 S 9 .
DEPTH .
--- out
2 0 9 0 \c
--- err
ERROR: SHOW: SCR out of range (SCR=0)
ERROR: SHOW: SCR out of range (SCR=5120)
ERROR: L: stack underflow (needs line# 0..15)
ERROR: L: line out of range (0..15)
ERROR: L: line out of range (0..15)
ERROR: L: SCR out of range (SCR=0)
ERROR: L: address invalid for SCR=2391 line=1
ERROR: S: stack underflow (needs c-addr len line#)
ERROR: S: line out of range (0..15)
ERROR: S: SCR out of range (SCR=0)
ERROR: S: destination address invalid
ERROR: S: source range invalid (addr=-1 len=5)
ERROR: S: source range invalid (addr=5242878 len=5)
ERROR: S: source range invalid (addr=0 len=5242881)

=== SHOW of a screen on the unformatted volume fails after the header; formatted it shows
--- in
2048 SCR ! SHOW 9 .
2048 BLK-CONFIRM-FORMAT SHOW
--- out
Screen 2048:
Screen 2048:
 0:                                                                \s
 1:                                                                \s
 2:                                                                \s
 3:                                                                \s
 4:                                                                \s
 5:                                                                \s
 6:                                                                \s
 7:                                                                \s
 8:                                                                \s
 9:                                                                \s
10:                                                                \s
11:                                                                \s
12:                                                                \s
13:                                                                \s
14:                                                                \s
15:                                                                \s
