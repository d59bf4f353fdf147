# Double numbers (low cell beneath, high cell on top) and mixed arithmetic. None of these words
# logs; a failing word abandons the rest of its line, so "... 99 ." printing nothing shows it.

=== S>D sign-extends; D+ and D- carry and borrow between the cells
--- in
5 S>D . . -5 S>D . . 0 S>D .S
-1 SP! 100 200 300 400 D+ . .
-1 0 1 0 D+ . .
0 0 1 0 D- . .
0 1 1 0 D- . .
-1 9223372036854775807 1 0 D+ . .
0 -9223372036854775808 1 0 D- . .
--- out
0 5 -1 -5 <2> 0 0 
600 400 1 0 -1 -1 0 -1 -9223372036854775808 0 9223372036854775807 -1 \c

=== DNEGATE and DABS, including the most negative double
--- in
1 0 DNEGATE . . 0 0 DNEGATE . . 0 1 DNEGATE . .
-1 -1 DNEGATE . .
0 -9223372036854775808 DNEGATE . .
100 -1 DABS . . 5 0 DABS . . -5 -1 DABS . .
--- out
-1 -1 0 0 -1 0 0 1 -9223372036854775808 0 0 -100 0 5 0 5 \c

=== ordering: high cells signed, low cells unsigned
--- in
100 200 300 400 DMIN . . -100 -1 100 0 DMAX . .
100 200 100 300 D< . -300 -1 -100 -1 D< . 1 0 -1 0 D< . -1 0 1 0 D< .
0 -1 0 1 D< . 0 1 0 -1 D< . 5 0 5 0 D< .
1 0 -1 0 DMAX . . 1 0 -1 0 DMIN . . 0 -1 5 0 DMIN . .
7 8 7 8 D= . 7 8 7 9 D= . 7 8 6 8 D= .
--- out
200 100 0 100 -1 -1 -1 0 -1 0 0 0 -1 0 1 -1 0 -1 0 0 \c

=== D0= D0< D2* D2/ across the cell boundary
--- in
0 0 D0= . 1 0 D0= . 0 1 D0= . 0 -1 D0< . -1 0 D0< . 0 0 D0< .
5 0 D2* . . 0 -1 D2* . . -1 0 D2* . . -1 9223372036854775807 D2* . .
-2 -1 D2/ . . 3 0 D2/ . . 0 1 D2/ . . -1 -1 D2/ . . 0 -9223372036854775808 D2/ . .
--- out
-1 0 0 -1 0 0 0 10 -2 0 1 -2 -1 -2 -1 -1 0 1 0 -9223372036854775808 -1 -1 -4611686018427387904 0 \c

=== M* gives the full product; M+ and M- widen the cell
--- in
123 456 M* . . -123 456 M* . . -1 -1 M* . .
-9223372036854775808 -9223372036854775808 M* . .
9223372036854775807 -9223372036854775808 M* . .
4294967296 4294967296 M* . .
-1 0 1 M+ . . 0 0 1 M- . . 5 0 -10 M+ . . 0 1 -1 M- . .
--- out
0 56088 -1 -56088 0 1 4611686018427387904 0 -4611686018427387904 -9223372036854775808 1 0 1 0 -1 -1 -1 -5 1 1 \c

=== M/MOD divides symmetrically and keeps the quotient's low cell
--- in
1000 S>D 100 M/MOD . . -7 S>D 2 M/MOD . .
7 S>D -2 M/MOD . . -7 S>D -2 M/MOD . .
0 1 10 M/MOD . .
0 1 1 M/MOD . .
-9223372036854775808 S>D -1 M/MOD . .
0 -9223372036854775808 -1 M/MOD . .
-1 -1 9223372036854775807 M/MOD . .
--- out
10 0 -3 -1 -3 1 3 -1 1844674407370955161 6 0 0 -9223372036854775808 0 0 0 0 -1 \c

=== M/MOD by zero consumes its three cells
--- in
4 1 2 3 0 M/MOD 99 .
.S
--- out
<2> 4 1 

=== underflow leaves the stack as it was
--- in
1 2 3 D+ 99 .
D- 99 .
DMAX 99 .
DMIN 99 .
D< 99 .
D= 99 .
2OVER 99 .
2SWAP 99 .
2ROT 99 .
.S
-1 SP! 1 2 M+ 99 .
M- 99 .
M/MOD 99 .
.S
-1 SP! 1 DNEGATE 99 .
DABS 99 .
D0= 99 .
D0< 99 .
D2* 99 .
D2/ 99 .
M* 99 .
2DUP 99 .
2>R 99 .
.S
-1 SP! S>D 99 .
.S
--- out
<3> 1 2 3 
<2> 1 2 
<1> 1 
<0> 

=== double shuffles
--- in
1 2 2DUP .S
-1 SP! 1 2 3 4 2SWAP .S
-1 SP! 1 2 3 4 2OVER .S
-1 SP! 1 2 3 4 5 6 2ROT .S
-1 SP! 1 2 3 4 5 6 2ROT 2ROT 2ROT .S
--- out
<4> 1 2 1 2 
<4> 3 4 1 2 
<6> 1 2 3 4 1 2 
<6> 3 4 5 6 1 2 
<6> 1 2 3 4 5 6 

=== 2DUP and 2OVER with room for one cell push the first copy only
--- in
: FILL-TO ( n -- ) 0 DO 7 LOOP ;
1021 FILL-TO 1 2 2DUP 99 .
. DEPTH .
-1 SP! 1019 FILL-TO 1 2 3 4 2OVER 99 .
. DEPTH .
--- out
1 1023 1 1023 \c

=== 2>R 2R@ 2R> at the prompt
--- in
10 20 2>R 2R@ . . 2R> . .
1 2 2>R 3 4 2>R 2R> . . 2R> . .
5 6 2>R
2R> . .
--- out
20 10 20 10 4 3 2 1 6 5 \c

=== 2R> and 2R@ at the prompt need two return cells
--- in
2R> 99 .
2R@ 99 .
1 >R 2R> 99 .
2R@ 99 .
R> .
--- out
1 \c

=== 2>R 2R@ 2R> inside definitions keep the return address on top
--- in
: T1 10 20 2>R 2R@ . . 2R> . . ;
T1 99 .
: T2 2>R 2R@ + . 2R> * . ;
3 4 T2 99 .
: T3 1 2 2>R 2R> 2>R 2R> + . ;
T3 99 .
: T4 5 6 2>R 7 >R R> . 2R> . . ;
T4 99 .
: T5 5 6 2>R 7 8 2>R 2R> . . R> R> . . ;
T5 99 .
: T6 3 0 DO I I 2>R 2R> + . LOOP ;
T6 99 .
--- out
20 10 20 10 99 7 12 99 3 99 7 6 5 99 8 7 5 6 99 0 2 4 99 \c

=== 2R> and 2R@ in a definition cannot take the return address
--- in
: U1 2R> ;
U1 99 .
: U2 2R@ ;
U2 99 .
: U3 1 >R 2R> ;
U3 99 .
: U4 1 >R 2R@ ;
U4 99 .
: OK 1 >R 2 >R 2R> . . ;
OK 99 .
--- out
2 1 99 \c
