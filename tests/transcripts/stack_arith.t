# Stack shuffling, the return stack at the prompt, single-cell arithmetic, logic and comparison.
# A failing word abandons the rest of its line, so "... 99 ." printing nothing shows a silent error.

=== stack shuffles
--- in
1 2 SWAP .S
-1 SP! 1 2 OVER .S
-1 SP! 1 2 3 ROT .S
-1 SP! 1 2 3 -ROT .S
-1 SP! 1 2 3 2DROP .S
-1 SP! 1 DUP .S
-1 SP! 1 2 DROP .S
-1 SP! 1 2 3 DEPTH .S
--- out
<2> 2 1 
<3> 1 2 1 
<3> 2 3 1 
<3> 3 1 2 
<1> 1 
<2> 1 1 
<1> 1 
<4> 1 2 3 3 

=== stack words on too few cells leave the stack alone
args: -s --log-error
--- in
DROP
DUP
?DUP
PICK
ROLL
DEPTH .
1
SWAP
OVER
2DROP 99 .
2
ROT
-ROT
.S
--- out
0 <2> 1 2 
--- err
ERROR: DROP: Stack underflow
ERROR: DUP: Stack underflow
ERROR: ?DUP: Stack underflow
ERROR: PICK: Stack underflow
ERROR: ROLL: Stack underflow
ERROR: SWAP: Insufficient stack items (need 2)
ERROR: OVER: Insufficient stack items (need 2)
ERROR: ROT: Insufficient stack items (need 3)
ERROR: -ROT: Insufficient stack items (need 3)

=== ?DUP copies only a non-zero cell
--- in
0 ?DUP DEPTH .
.S
7 ?DUP .S
-1 ?DUP .S
--- out
1 <1> 0 
<3> 0 7 7 
<5> 0 7 7 -1 -1 

=== growing a full stack fails and leaves it unchanged
args: -s --log-error
--- in
-1 SP! 5 >R
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
DEPTH
DUP
?DUP
OVER
R@
R>
TRUE DROP 99 .
FALSE DROP 99 .
DROP 0 ?DUP DROP DEPTH .
PAD 2@ 99 .
. DEPTH .
R> .
--- out
1023 5242368 1023 5 \c
--- err
ERROR: DEPTH: Stack overflow
ERROR: DUP: Stack overflow
ERROR: ?DUP: Stack overflow
ERROR: OVER: Stack overflow
ERROR: R@: DSP overflow
ERROR: R>: DSP overflow

=== PICK counts from the top starting at 0
args: -s --log-error
--- in
1 2 3 0 PICK .
2 PICK .
1 PICK .
.S
3 PICK
.S
-1 PICK
.S
-1 SP! 0 PICK
.S
--- out
3 1 2 <3> 1 2 3 
<3> 1 2 3 
<3> 1 2 3 
<0> 
--- err
ERROR: PICK: Invalid index 3 (stack depth: 3)
ERROR: PICK: Invalid index -1 (stack depth: 3)
ERROR: PICK: Invalid index 0 (stack depth: 0)

=== ROLL counts from the bottom starting at 1
args: -s --log-error
--- in
1 2 3 1 ROLL . . .
1 2 3 2 ROLL . . .
1 2 3 3 ROLL .S
-1 SP! 10 20 30 40 50 2 ROLL .S
-1 SP! 1 2 3 0 ROLL .S
4 ROLL
.S
-1 ROLL
.S
-1 SP! 0 ROLL .S
1 ROLL
--- out
1 3 2 2 3 1 <3> 1 2 3 
<5> 10 30 40 50 20 
<3> 1 2 3 
<3> 1 2 3 
<3> 1 2 3 
<0> 
--- err
ERROR: ROLL: Invalid index 4 (stack depth after pop: 3)
ERROR: ROLL: Invalid index -1 (stack depth after pop: 3)
ERROR: ROLL: Invalid index 1 (stack depth after pop: 0)

=== the return stack at the prompt
args: -s --log-error
--- in
99 >R R@ R@ = . R> DROP
.S
R>
R@
>R
1 >R 2 >R R@ . R> . R> .
R>
7 >R
.S
R> .
--- out
-1 <0> 
2 2 1 <0> 
7 \c
--- err
ERROR: R>: RSP underflow
ERROR: R@: RSP underflow
ERROR: >R: DSP underflow
ERROR: R>: RSP underflow

=== addition, subtraction and multiplication wrap
--- in
5 7 - . 10 3 - . 2 3 + .
9223372036854775807 1 + . -9223372036854775808 1 - .
6 7 * . -6 7 * . 4294967296 4294967296 * . -9223372036854775808 -1 * .
--- out
-2 7 5 -9223372036854775808 9223372036854775807 42 -42 0 -9223372036854775808 \c

=== division truncates toward zero, the remainder takes the dividend's sign
--- in
-15 3 / . 7 3 / . 7 -2 / . -7 2 / . -7 -2 / .
-17 5 MOD . 17 -5 MOD . -17 -5 MOD . 17 5 MOD . 0 5 MOD .
-17 5 /MOD . . 17 5 /MOD . . 7 -1 /MOD . .
--- out
-5 2 -3 -3 3 -2 2 -2 2 0 -3 -2 3 2 -7 0 \c

=== */ and */MOD divide the wrapped 64-bit product
--- in
6 7 4 */ . 17 3 5 */MOD . .
-7 3 2 */ . -7 3 2 */MOD . .
4611686018427387904 4 4 */ .
4611686018427387905 4 3 */MOD . .
--- out
10 10 1 -10 -10 -1 0 1 1 \c

=== dividing the most negative cell by -1 wraps to itself with remainder 0
--- in
-9223372036854775808 -1 / .
-9223372036854775808 -1 MOD .
-9223372036854775808 -1 /MOD . .
-9223372036854775808 1 -1 */ .
-9223372036854775808 1 -1 */MOD . .
--- out
-9223372036854775808 0 -9223372036854775808 0 -9223372036854775808 -9223372036854775808 0 \c

=== division by zero consumes the operands; only / says so
args: -s --log-error
--- in
42 0 / 99 .
.S
1 42 0 MOD 99 .
42 0 /MOD 99 .
42 1 0 */ 99 .
42 1 0 */MOD 99 .
.S
--- out
<0> 
<1> 1 
--- err
ERROR: /: Division by zero

=== 2/ shifts and rounds down, / truncates
--- in
-10 2/ . 7 2/ . -7 2/ . -7 2 / . -1 2/ . -9223372036854775808 2/ .
1 2* . -1 2* . 4611686018427387904 2* .
--- out
-5 3 -4 -3 -1 -4611686018427387904 2 -2 -9223372036854775808 \c

=== increments, ABS, NEGATE, MIN, MAX, CELLS
--- in
1 1+ . 1 1- . 1 2+ . 1 2- . 9223372036854775807 1+ . -9223372036854775808 1- .
-5 ABS . 5 ABS . 5 NEGATE . -9223372036854775808 ABS . -9223372036854775808 NEGATE .
3 -4 MIN . 3 -4 MAX . -1 1 MIN . -1 1 MAX .
3 CELLS . -1 CELLS . 0 CELLS .
--- out
2 0 3 -1 -9223372036854775808 9223372036854775807 5 5 -5 -9223372036854775808 -9223372036854775808 -4 3 -1 1 24 -8 0 \c

=== bitwise logic, and NOT is logical where INVERT is bitwise
--- in
12 10 AND . 12 10 OR . 12 10 XOR .
42 NOT . 0 NOT . -1 NOT . 0 INVERT . 42 INVERT . -1 INVERT .
TRUE . FALSE .
--- out
8 14 6 0 -1 0 -1 -43 0 -1 0 \c

=== shifts are logical and refuse counts from 64 up
args: -s --log-error
--- in
1 63 LSHIFT . -1 1 RSHIFT . 1 0 LSHIFT . -1 63 RSHIFT . -8 1 RSHIFT . 3 62 LSHIFT . 5 0 RSHIFT .
1 64 LSHIFT
1 -1 LSHIFT
-1 64 RSHIFT
-1 -63 RSHIFT
.S
--- out
-9223372036854775808 9223372036854775807 1 1 9223372036854775804 -4611686018427387904 5 <0> 
--- err
ERROR: LSHIFT: shift count 64 out of range
ERROR: LSHIFT: shift count 18446744073709551615 out of range
ERROR: RSHIFT: shift count 64 out of range
ERROR: RSHIFT: shift count 18446744073709551553 out of range

=== signed comparisons
--- in
1 2 < . 2 1 < . 2 2 <= . 3 2 <= . 2 2 >= . 1 2 >= . 2 1 > . 2 2 > .
2 2 = . 2 3 = . 2 3 <> . 2 2 <> . -1 1 < . -9223372036854775808 9223372036854775807 < .
-1 0< . 0 0< . 1 0> . 0 0> . -5 0> . 0 0= . 3 0= . 7 0<> . 0 0<> .
--- out
-1 0 -1 0 -1 0 -1 0 -1 0 -1 0 -1 -1 -1 0 -1 0 0 -1 0 -1 0 \c

=== U< and U> compare the bits as unsigned
--- in
-1 1 U< . -1 1 U> . 1 -1 U< . 3 3 U< . 3 3 U> .
-9223372036854775808 9223372036854775807 U> . 0 -1 U< .
--- out
0 -1 -1 0 0 -1 -1 \c

=== WITHIN is lo <= n < hi and empty when hi <= lo
--- in
3 1 5 WITHIN . 5 1 5 WITHIN . 3 5 1 WITHIN . 1 1 5 WITHIN . 0 1 5 WITHIN .
-3 -5 0 WITHIN . 3 3 3 WITHIN . -9223372036854775808 -9223372036854775808 9223372036854775807 WITHIN .
--- out
-1 0 0 -1 0 -1 0 -1 \c

=== arithmetic and logic words on too few cells leave the stack alone
args: -s --log-error
--- in
1+
1-
2+
2-
2*
2/
ABS
NEGATE
CELLS
NOT
INVERT
0=
0<
0>
0<>
1
+
-
*
/
MIN
MAX
AND
OR
XOR
LSHIFT
RSHIFT
=
<>
<
>
>=
<=
U<
U>
MOD 99 .
/MOD 99 .
2
WITHIN
*/ 99 .
*/MOD 99 .
.S
--- out
<2> 1 2 
--- err
ERROR: 1+: Stack underflow
ERROR: 1-: Stack underflow
ERROR: 2+: Stack underflow
ERROR: 2-: Stack underflow
ERROR: 2*: Stack underflow
ERROR: 2/: Stack underflow
ERROR: ABS: Stack underflow
ERROR: NEGATE: Stack underflow
ERROR: CELLS: stack underflow
ERROR: NOT: Stack underflow
ERROR: INVERT: Stack underflow
ERROR: 0=: Stack underflow
ERROR: 0<: Stack underflow
ERROR: 0>: Stack underflow
ERROR: 0<>: stack underflow
ERROR: +: Stack underflow
ERROR: -: Stack underflow
ERROR: *: Stack underflow
ERROR: /: Stack underflow
ERROR: MIN: Stack underflow
ERROR: MAX: Stack underflow
ERROR: AND: Stack underflow
ERROR: OR: Stack underflow
ERROR: XOR: Stack underflow
ERROR: LSHIFT: Stack underflow
ERROR: RSHIFT: Stack underflow
ERROR: =: Stack underflow
ERROR: <>: Stack underflow
ERROR: <: Stack underflow
ERROR: >: Stack underflow
ERROR: >=: Stack underflow
ERROR: <=: Stack underflow
ERROR: U<: Stack underflow
ERROR: U>: Stack underflow
ERROR: WITHIN: Stack underflow
