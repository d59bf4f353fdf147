# Fetch and store words at the ends of VM memory: 5242872 is the last cell, 5242879 the last byte.
# All of them fail silently, so "... 99 ." printing nothing shows the error and .S what was left.

=== cells and bytes round-trip up to the last cell and the last byte
--- in
42 PAD ! PAD @ .
-1 5242872 ! 5242872 @ .
7 5242879 C! 5242879 C@ .
321 PAD C! PAD C@ . -1 PAD C! PAD C@ .
0 0 ! 0 @ .
--- out
42 -1 7 65 255 0 \c

=== @ beyond the last cell pushes nothing, unaligned pushes 0
--- in
5242880 @ 99 .
5242873 @ 99 .
-8 @ 99 .
.S
5242871 @ 99 .
PAD 1+ @ 99 .
.S
--- out
<0> 
<2> 0 0 

=== a failing ! stores nothing and consumes its operands
--- in
0 PAD ! 0 5242872 !
1 PAD 4 + ! 99 .
1 5242873 ! 99 .
1 5242880 ! 99 .
1 -8 ! 99 .
.S
PAD @ . 5242872 @ .
5 ! 99 .
.S
--- out
<0> 
0 0 <1> 5 

=== C@ and C! stop at the last byte
--- in
5242880 C@ 99 .
-1 C@ 99 .
65 5242880 C! 99 .
65 -1 C! 99 .
.S
--- out
<0> 

=== +! and -! add and subtract in place, wrapping
--- in
10 PAD ! 5 PAD +! PAD @ . 3 PAD -! PAD @ . -1 PAD +! PAD @ . -4 PAD -! PAD @ .
9223372036854775807 PAD ! 1 PAD +! PAD @ .
1 PAD -! PAD @ .
--- out
15 12 11 15 -9223372036854775808 9223372036854775807 \c

=== +! and -! refuse unaligned and out-of-range addresses
--- in
5 PAD !
1 PAD 1+ +! 99 .
1 PAD 1+ -! 99 .
1 5242880 +! 99 .
1 -8 -! 99 .
PAD @ .
1 +! 99 .
.S
--- out
5 <1> 1 

=== 2@ and 2! agree with 2, : the deeper cell lives at the lower address
--- in
ALIGN 1 2 HERE 2! HERE 2@ .S
-1 SP! 3 4 PAD 2! PAD @ . PAD 8 + @ .
ALIGN HERE 5 6 2, 2@ .S
--- out
<2> 1 2 
3 4 <2> 5 6 

=== 2@ and 2! at the top of memory
--- in
11 22 5242864 2! 5242864 2@ .S
-1 SP! 5242872 2@ 99 .
5242865 2@ 99 .
-8 2@ 99 .
.S
5242863 2@ 99 .
.S
-1 SP! 1 2 5242872 2! 99 .
1 2 PAD 4 + 2! 99 .
1 2 -8 2! 99 .
.S
5242864 @ . 5242872 @ .
1 2 2! 99 .
.S
--- out
<2> 11 22 
<0> 
<2> 0 0 
<0> 
11 22 <2> 1 2 

=== FILL and ERASE work on ranges inside memory, n = 0 included
--- in
PAD 8 ERASE PAD 4 65 FILL PAD C@ . PAD 3 + C@ . PAD 4 + C@ .
PAD 2 + 1 ERASE PAD 2 + C@ . PAD 1+ C@ .
5242878 2 322 FILL 5242878 C@ . 5242879 C@ .
5242880 0 7 FILL PAD 0 ERASE 5242880 0 ERASE 99 .
5242879 1 ERASE 5242879 C@ .
--- out
65 65 0 0 65 66 66 99 0 \c

=== FILL and ERASE refuse ranges that leave memory and write nothing
--- in
5242878 2 7 FILL
5242879 2 0 FILL 99 .
5242881 0 7 FILL 99 .
PAD -1 7 FILL 99 .
-1 1 7 FILL 99 .
5242879 2 ERASE 99 .
5242881 0 ERASE 99 .
PAD -1 ERASE 99 .
.S
5242878 C@ . 5242879 C@ .
1 2 FILL 99 .
.S
-1 SP! 1 ERASE 99 .
.S
--- out
<0> 
7 7 <2> 1 2 
<1> 1 
