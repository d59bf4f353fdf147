# Terminal words: characters, spaces, TYPE, KEY, ?TERMINAL and ." while interpreting.

=== EMIT writes the low byte
--- in
321 EMIT 72 EMIT 105 EMIT -191 EMIT
--- out
AHiA\c

=== EMIT and SPACES on an empty stack fail silently
args: -s --log-error
--- in
EMIT
SPACES
.S
--- out
<0> 
--- err

=== CR, SPACE and SPACES; zero and negative counts write nothing
--- in
1 . CR 2 . SPACE 3 SPACES 0 SPACES -5 SPACES -9223372036854775808 SPACES 9 . CR
70 SPACES 8 .
--- out
1 
2     9 
                                                                      8 \c

=== TYPE writes bytes from VM memory
--- in
HERE 72 C, 105 C, 33 C, 3 TYPE
HERE 0 TYPE 5242880 0 TYPE
.S
--- out
Hi!<0> 

=== TYPE refuses a short stack, a negative count and a range outside memory
args: -s --log-error
--- in
PAD 1000 TYPE
PAD -1 TYPE
-1 0 TYPE
5242879 2 TYPE
5 TYPE
.S
--- out
<1> 5 
--- err
ERROR: TYPE: Invalid range [addr=5242368, count=1000)
ERROR: TYPE: Invalid range [addr=5242368, count=-1)
ERROR: TYPE: Invalid range [addr=18446744073709551615, count=0)
ERROR: TYPE: Invalid range [addr=5242879, count=2)
ERROR: TYPE: Data stack underflow

=== KEY reads the bytes that follow the current line
--- in
KEY . KEY . KEY .
AB
3 .
--- out
65 66 10 3 \c

=== KEY gives -1 at the end of input
--- in
KEY . KEY . KEY .
Z
--- out
90 10 -1 \c

=== ?TERMINAL sees a waiting line, and nothing at the end of input
--- in
?TERMINAL .
?TERMINAL .
--- out
-1 0 \c

=== ." prints its text at once
--- in
." Hello, world" CR
."  two leading" CR
." " ." a"." b" 1 .
."\ttab" CR
--- out
Hello, world
 two leading
ab1 \ttab

=== ." inside a definition prints each time the definition runs
--- in
: GREET ." Hi" ; GREET GREET
: T2 ." a" 1 . ." " ."  bc" 2 . ; T2
--- out
HiHia1  bc2 \c

=== ." without its closing quote fails without a message and ends the line
args: -s --log-error
--- in
1 . ." abc 2 .
3 . ."
4 . ." 
5 .
--- out
1 3 4 5 \c
--- err

=== (do-string) typed at the prompt has no thread to read and fails
args: -s --log-error
--- in
(do-string) 1 .
2 .
--- out
2 \c
--- err
