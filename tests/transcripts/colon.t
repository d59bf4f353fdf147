# Defining words: colon definitions, CREATE and friends, DOES>, deferred words, FORGET and FENCE.

=== colon definitions and their errors
args: -s --log-error
--- in
: TEST1 42 ; TEST1 .
:
: TEST3 : ;
[
;
: T 1 ; : T T 1+ ; T .
: SQ DUP * ; 5 SQ .
--- out
42 2 25 \c
--- err
ERROR: Nested ':' inside a definition is not allowed

=== a definition of three words returns with the return stack as it was
--- in
7 >R : THREE 1 2 3 ; THREE .S R> .
--- out
<3> 1 2 3 
7 \c

=== CREATE, VARIABLE and CONSTANT
args: -s --log-error
--- in
CREATE T 1 , CREATE T 2 , T @ .
VARIABLE V V @ . -99 V ! V @ .
42 CONSTANT MEANING MEANING .
CONSTANT
CREATE
.S
--- out
2 0 -99 42 <0> 

=== DOES> gives created words a behaviour
args: -s --log-error
--- in
: CONST CREATE , DOES> @ ; 42 CONST MEANING MEANING .
: ARRAY CREATE CELLS ALLOT DOES> SWAP CELLS + ; 3 ARRAY A 7 1 A ! 1 A @ . 0 A 1 A - .
: COUNTER CREATE 0 , DOES> 1 OVER +! @ ; COUNTER C1 C1 C1 C1 .
: PAIR CREATE , , DOES> DUP @ SWAP 8 + @ ; 1 2 PAIR P P . .
: RS CREATE DOES> DROP 5 >R 6 R> ; RS RR RR . .
: USE-CHILDREN MEANING 2 A @ C1 ; USE-CHILDREN . . .
DOES>
--- out
42 7 -8 3 1 2 5 6 4 0 42 \c
--- err
ERROR: DOES>: compile-only

=== deferred words
args: -s --log-error
--- in
DEFER DF1 : DF1W 42 . ; ' DF1W IS DF1 DF1
DEFER@ DF1 0<> .
DEFER@ DF1 ' DF1W = .
DEFER DF2 DF2
42 IS DUP
42 IS NOSUCH
IS
DEFER
DEFER@ DUP
' DF2 IS DF2 DF2
DEFER FIB : (FIB) DUP 2 < IF EXIT THEN DUP 1- FIB SWAP 2 - FIB + ; ' (FIB) IS FIB 20 FIB .
.S
--- out
42 -1 -1 6765 <0> 
--- err
ERROR: DEFER runtime: no target set for 'DF2'
ERROR: IS: 'DUP' was not created by DEFER
ERROR: IS: word 'NOSUCH' not found
ERROR: IS: stack underflow
ERROR: DEFER: missing name
ERROR: DEFER@: 'DUP' was not created by DEFER
ERROR: DEFER runtime: invalid target for 'DF2'

=== ticks, COMPILE and LITERAL
args: -s --log-error
--- in
: BKT1 ['] DUP ; 77 BKT1 ' DUP = . .
: BKT3 ['] NOSUCHWORD ;
;
' NOSUCH
'
: TEST5 [ 42 ] LITERAL ; TEST5 .
: LIT2 [ 6 7 * ] LITERAL 1+ ; LIT2 .
: CDUP COMPILE DUP ; 5 CDUP . .
: IMM-DOT 99 . ; IMMEDIATE
: USES-IMM [COMPILE] IMM-DOT ; USES-IMM
: EARLY IMM-DOT ;
--- out
-1 77 42 43 5 5 99 99 \c
--- err
ERROR: [']': word 'NOSUCHWORD' not found
ERROR: ': word 'NOSUCH' not found
ERROR: ': unable to parse word

=== FORGET and FENCE
args: -s --log-error
--- in
CREATE temp1 FORGET temp1 FIND temp1 .
FORGET FORGET
FORGET nonexistent
CREATE fnc3 CREATE fnc4 FENCE
FORGET fnc3
FORGET fnc4
CREATE fnc5 FENCE CREATE fnc6 CREATE fnc7 FORGET fnc7 FIND fnc6 0<> .
HERE CREATE X 100 ALLOT FORGET X HERE = .
: GONE 1 ; : KEPT 2 ; FORGET GONE FIND KEPT . FIND GONE .
.S
--- out
0 -1 -1 0 0 <0> 
