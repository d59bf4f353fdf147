# Number printing, bases, pictured numeric output and DUMP.

=== . and U. in decimal, including the extreme cells
--- in
42 . -42 . 0 . -1 U. 0 U.
-9223372036854775808 . 9223372036854775807 . -9223372036854775808 U.
--- out
42 -42 0 18446744073709551615 0 -9223372036854775808 9223372036854775807 9223372036854775808 \c

=== printing follows the base: HEX, OCTAL, DECIMAL and a stored BASE
--- in
HEX FF DECIMAL . 255 HEX . DECIMAL
255 16 BASE ! . DECIMAL 5 2 BASE ! . DECIMAL
35 36 BASE ! . DECIMAL
OCTAL -1 U. 10 . DECIMAL 2 BASE ! -1 U.
HEX -8000000000000000 . -1 . DECIMAL
--- out
255 FF FF 101 Z 1777777777777777777777 10 1111111111111111111111111111111111111111111111111111111111111111 -8000000000000000 -1 \c

=== an invalid BASE cell falls back to the base last set by DECIMAL, HEX or OCTAL
--- in
DECIMAL 16 BASE ! 1 BASE ! 255 .
HEX 25 BASE ! FF .
OCTAL 0 BASE ! 17 .
BASE @ .
--- out
255 FF 17 0 \c

=== .R and U.R pad on the left and never cut
--- in
7 5 .R 123 2 .R -7 4 .R 7 0 .R 7 -3 .R
-1 22 U.R 5 3 U.R
--- out
    7 123   -7 7 7   18446744073709551615   5 \c

=== widths count only their low 32 bits
--- in
7 4294967299 .R 7 4294967296 .R 7 -4294967293 U.R 7 -4294967296 U.R
--- out
  7 7   7 7 \c

=== D. prints a double that fits in one cell
--- in
5 0 D. -5 -1 D. 0 0 D. 9223372036854775807 0 D. -9223372036854775808 -1 D.
--- out
5 -5 0 9223372036854775807 -9223372036854775808 \c

=== D. refuses a double that does not fit in one cell
--- in
0 1 D. -1 0 D. 0 -1 D. 1 -1 D. -1 -1 D.
--- out
DOUBLE-OVERFLOW DOUBLE-OVERFLOW DOUBLE-OVERFLOW DOUBLE-OVERFLOW -1 \c

=== D.R pads numbers and the overflow text
--- in
7 0 5 D.R -7 -1 4 D.R
0 1 20 D.R 0 1 15 D.R 0 1 3 D.R
--- out
    7   -7      DOUBLE-OVERFLOW DOUBLE-OVERFLOW DOUBLE-OVERFLOW \c

=== printing words need their cells and take nothing when short
args: -s --log-error
--- in
.
U.
5 .R
U.R
6 D.R
.S DROP D.
.S
--- out
<2> 5 6 
<1> 5 
--- err

=== ? prints a cell, and 0 for an unaligned address
args: -s --log-error
--- in
BASE ? 16 ? 5242872 ?
5 ? 99 .
5242880 ? 98 .
-8 ? 97 .
?
.S
--- out
10 10 0 0 <0> 
--- err

=== .S shows the stack deepest first in the current base and leaves it alone
--- in
.S
1 2 3 .S .S
HEX -1 1F .S
--- out
<0> 
<3> 1 2 3 
<3> 1 2 3 
<5> 1 2 3 -1 1F 

=== # and #S on a single cell use its magnitude
--- in
15 <# # #> TYPE CR
15 <# # # #> TYPE CR
1234567890 <# #S #> TYPE CR
0 <# #S #> TYPE CR
-42 <# #S #> TYPE CR
-9223372036854775808 <# #S #> TYPE CR
--- out
5
15
1234567890
0
42
9223372036854775808

=== # and #S on a double use all 128 bits
--- in
42 0 <# #S #> TYPE CR
0 1 <# #S #> TYPE CR
-1 -1 <# #S #> TYPE CR
HEX -1 -1 <# #S #> TYPE DECIMAL CR
255 HEX <# #S #> TYPE DECIMAL CR
--- out
42
18446744073709551616
340282366920938463463374607431768211455
FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF
FF

=== # leaves the quotient as a double
--- in
1234 <# # .S #> TYPE CR
1234 0 <# # # .S 2DROP
--- out
<2> 123 0 
4
<2> 12 0 

=== HOLD and SIGN put text in front
--- in
-42 DUP ABS 0 <# #S ROT SIGN #> TYPE CR
42 <# 46 HOLD #S #> TYPE CR
42 <# #S 46 HOLD #> TYPE CR
<# 5 SIGN 0 SIGN -1 SIGN #> TYPE CR
<# 65 HOLD <# 66 HOLD #> TYPE CR
--- out
-42
42.
.42
-
B

=== #> drops a double only when two cells are there
--- in
<# 65 HOLD #> . DROP
7 <# #> . DROP .
--- out
1 0 7 \c

=== HOLD refuses bad bytes and an empty stack, and consumes its argument
args: -s --log-error
--- in
<# 257 HOLD
-1 HOLD
HOLD
.S #> TYPE
--- out
<0> 
--- err
ERROR: HOLD: byte out of range (257)
ERROR: HOLD: byte out of range (-1)
ERROR: HOLD: data stack underflow

=== the hold buffer takes 63 characters
args: -s --log-error
--- in
<#
65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD
65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD
65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD
66 HOLD
.S #> TYPE
--- out
<0> 
AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\c
--- err
ERROR: HOLD: conversion buffer full (pos=63 cap=64)

=== # and #S on a full buffer fail without leaving a quotient
args: -s --log-error
--- in
<#
65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD
65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD
65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD
5 #
.S
5 #S
.S 77 SIGN
--- out
<0> 
<0> 
--- err
ERROR: HOLD: conversion buffer full (pos=63 cap=64)
ERROR: HOLD: conversion buffer full (pos=63 cap=64)

=== #S stops when the buffer fills in the middle of a number
args: -s --log-error
--- in
<#
65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD 65 HOLD
-1 -1 #S
#> TYPE
--- out
366920938463463374607431768211455AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\c
--- err
ERROR: HOLD: conversion buffer full (pos=63 cap=64)

=== #, #S and SIGN on an empty stack
args: -s --log-error
--- in
#
#S
SIGN
.S
--- out
<0> 
--- err

=== DUMP lays out address, bytes and characters
--- in
<# 111 HOLD 108 HOLD 108 HOLD 101 HOLD 72 HOLD #> DUMP
16 20 DUMP
<# 127 HOLD 126 HOLD 32 HOLD 31 HOLD #> DUMP
--- out
0000000000000018: 48 65 6C 6C 6F                                   |Hello|
0000000000000010: 0A 00 00 00 00 00 00 00 48 65 6C 6C 6F 00 00 00  |........Hello...|
0000000000000020: 00 00 00 00                                      |....|
0000000000000018: 1F 20 7E 7F                                      |. ~.|

=== DUMP of the last bytes of memory, of nothing, and of bad ranges
args: -s --log-error
--- in
5242864 16 DUMP
0 0 DUMP 5242880 0 DUMP
5242872 16 DUMP
PAD -1 DUMP
-1 1 DUMP
5 DUMP
.S
--- out
00000000004FFFF0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  |................|
<1> 5 
--- err
