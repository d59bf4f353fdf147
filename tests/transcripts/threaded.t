# The inner interpreter: runtime words, and threaded code that a program has damaged.

=== runtime words used at the prompt
args: -s --log-error
--- in
EXIT
I
J
UNLOOP
5 >R EXIT
R> .
: A1 1 2 ; A1 . .
--- out
5 2 1 \c
--- err
ERROR: EXIT: interpret-time use is invalid
ERROR: I: outside DO loop
ERROR: J: needs nested DO loops
ERROR: UNLOOP: outside loop (return stack underflow)
ERROR: EXIT: interpret-time use is invalid

=== overwritten threaded code is refused, not called
args: -s --log-error
--- in
HERE : X 1 2 + ; 12345 SWAP ! X
HERE : Y 1 2 + ; 0 SWAP ! Y
: Z 3 ; Z .
--- out
3 \c
--- err
ERROR: execute_colon_word: invalid DictEntry* 0x3039 in 'X' (ip-1=0x*)
ERROR: execute_colon_word: NULL DictEntry* in 'Y' (ip-1=0x*)

=== a forgotten word still referenced from older code is refused without asking the access hook
args: -s --log-error
--- in
: ACL-RECHECK DROP ;
HERE : OLD 1 DROP ; : NEW ; ' NEW SWAP ! FORGET NEW
OLD 7
.S
--- out
<0> 
--- err
ERROR: execute_colon_word: invalid DictEntry* 0x* in 'OLD' (ip-1=0x*)

=== a displaced return address is refused and the system stays usable
args: -s --log-error
--- in
: BAD 42 >R ; : T BAD ; T
: OK 1 2 + ; OK .
--- out
3 \c
--- err
ERROR: execute_colon_word: invalid return address 0x2a in 'T'

=== code that runs off the end of VM memory is stopped there
args: -s --log-error
--- in
' DUP 5242872 !
HERE : W BEGIN AGAIN ; 8 + DUP 5242872 SWAP - SWAP ! 7 W
.S
HERE : V BEGIN AGAIN ; 8 + DUP 5242880 SWAP - SWAP ! V
: OK 1 2 + ; OK .
--- out
<2> 7 7 
3 \c
--- err
ERROR: execute_colon_word: NULL DictEntry* in 'W' (ip-1=0x*)
ERROR: execute_colon_word: invalid return address 0x* in 'V'

=== >R and R> work beneath the saved return address
--- in
: RT 10 >R 20 >R R@ R> R> ; RT . . .
: INLOOP 3 0 DO I >R R> . LOOP ; INLOOP
--- out
10 20 20 0 1 2 \c

=== runaway recursion ends in a return stack overflow, then work goes on
args: -s --log-error
--- in
DEFER R2 : R2' R2 ; ' R2' IS R2 R2
: AFTER 4 ; AFTER .
--- out
4 \c
--- err
ERROR: execute_colon_word: return stack overflow in 'R2''

=== a word deferred to itself is refused
args: -s --log-error
--- in
DEFER D2 ' D2 IS D2 D2
12345 IS D2 D2
--- err
ERROR: DEFER runtime: invalid target for 'D2'
ERROR: DEFER runtime: invalid target for 'D2'

=== compiled log strings
args: -s --log-error
--- in
: LG LOG-ERROR" compiled text" 1 ; LG LG + .
LOG-ERROR"  two spaces"
LOG-WARN" not shown at this level"
LOG-ERROR"
LOG-ERROR" no end
: NOEND LOG-ERROR" unterminated
--- out
2 \c
--- err
ERROR: compiled text
ERROR: compiled text
ERROR:  two spaces
ERROR: LOG-*": unterminated string literal
ERROR: LOG-*": unterminated string literal
ERROR: LOG-*": unterminated string literal
