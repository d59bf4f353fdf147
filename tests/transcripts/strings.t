# String words, S" and (s"). The last byte of VM memory is 5242879; a pair (addr, u) whose byte at
# addr equals u (at most 255) is taken as a counted string and the text starts at addr + 1.
# A failing word abandons the rest of its line, so "... 99 ." printing nothing shows the error.

=== COUNT splits a counted string
--- in
HERE 255 OVER C! COUNT . HERE - .
3 PAD C! PAD COUNT . PAD - .
0 5242879 C! 5242879 COUNT . .
--- out
255 1 3 1 0 5242880 \c

=== COUNT refuses an empty stack, addresses past memory and strings running off its end
args: -s --log-error
--- in
COUNT
5242880 COUNT 99 .
-1 COUNT 99 .
1 5242879 C! 5242879 COUNT 99 .
255 5242625 C! 5242625 COUNT 99 .
.S
--- out
<0> 
--- err
ERROR: COUNT: Data stack underflow
ERROR: COUNT: Address out of bounds
ERROR: COUNT: Address out of bounds
ERROR: COUNT: String extends beyond memory
ERROR: COUNT: String extends beyond memory

=== S" while interpreting copies the text to HERE with a zero byte after it
args: -s --log-error
--- in
S" hello" TYPE
S" " . DROP
." [" S"  two spaces  " TYPE ." ]"
HERE S" abc" DROP - .
HERE S" abc" 2DROP HERE SWAP - .
S" xy" + C@ .
: Q S" inside" TYPE ; Q
--- out
hello0 [ two spaces  ]0 4 0 inside\c
--- err

=== S" compiles (s") and an inline block that the thread steps over
--- in
: TSQ3 S" ab" TYPE S" cd" TYPE ; TSQ3
: E S" " . DROP 1 . ; E
: BLOCKS S" 1234567" TYPE S" 12345678" TYPE S" 123456789012345" TYPE 99 . ; BLOCKS
: CB S" hello" DROP 1- C@ ; CB .
: Z S" hi" + C@ ; Z .
: TWICE 2 0 DO S" x" TYPE LOOP ; TWICE
--- out
abcd0 1 12345671234567812345678901234599 5 0 xx\c

=== S" reports a missing closing quote and a full dictionary
args: -s --log-error
--- in
S" no closing quote
S"
S"\s
: BROKEN S" never closed
;
2097152 HERE - 3 - ALLOT S" ab" TYPE HERE .
S" x" 99 .
S" " 99 .
--- out
ab2097152 \c
--- err
ERROR: S": missing closing quote
ERROR: S": missing closing quote
ERROR: S": missing closing quote
ERROR: S": missing closing quote
ERROR: S": dest out of bounds
ERROR: S": dest out of bounds

=== (s") needs a thread position on the return stack
args: -s --log-error
--- in
(s") 99 .
1 >R (s") 99 .
R> .
--- out
1 \c
--- err

=== -TRAILING drops trailing spaces only
--- in
S" ab  " -TRAILING TYPE ." |"
S"    " -TRAILING . DROP
S" a\t" -TRAILING . DROP
HERE 3 C, 65 C, 32 C, 32 C, DUP 3 -TRAILING . SWAP - .
120 PAD C! PAD -5 -TRAILING . PAD - .
0 PAD C! PAD 0 -TRAILING . PAD - .
--- out
ab|0 2 1 1 0 0 0 1 \c

=== -TRAILING refuses short stacks and ranges outside memory, consuming its operands
args: -s --log-error
--- in
1 -TRAILING
DROP -1 1 -TRAILING 99 .
5242879 2 -TRAILING 99 .
2 5242879 C! 5242879 2 -TRAILING 99 .
7 5242870 300 -TRAILING 99 .
.S
--- out
<1> 7 
--- err
ERROR: -TRAILING: stack underflow
ERROR: -TRAILING: range OOB
ERROR: -TRAILING: range OOB
ERROR: -TRAILING: counted range OOB
ERROR: -TRAILING: range OOB

=== COMPARE orders bytes unsigned, then by length
--- in
S" abc" S" abc" COMPARE . S" abc" S" abd" COMPARE . S" abd" S" abc" COMPARE .
S" ab" S" abc" COMPARE . S" abc" S" ab" COMPARE . S" " S" " COMPARE . S" " S" a" COMPARE .
HERE 200 C, 1 S" A" COMPARE .
HERE 3 C, 97 C, 98 C, 99 C, 3 S" abc" COMPARE .
--- out
0 -1 1 -1 1 0 -1 1 0 \c

=== COMPARE and SEARCH name the string that lies outside memory
args: -s --log-error
--- in
1 2 3 COMPARE
-1 SP! -1 5 S" a" COMPARE 99 .
S" a" 5242880 1 COMPARE 99 .
2 5242879 C! 5242879 2 S" a" COMPARE 99 .
S" a" 5242879 2 COMPARE 99 .
1 2 3 SEARCH
-1 SP! -1 5 S" a" SEARCH 99 .
S" a" 5242880 1 SEARCH 99 .
5242879 2 S" a" SEARCH 99 .
.S
--- out
<0> 
--- err
ERROR: COMPARE: stack underflow
ERROR: COMPARE: s1 OOB
ERROR: COMPARE: s2 OOB
ERROR: COMPARE: s1 OOB
ERROR: COMPARE: s2 OOB
ERROR: SEARCH: stack underflow
ERROR: SEARCH: s1 OOB
ERROR: SEARCH: s2 OOB
ERROR: SEARCH: s1 OOB

=== SEARCH finds the first occurrence
--- in
S" hello world" S" wor" SEARCH . TYPE
S" hello" S" xyz" SEARCH . TYPE
S" abc" S" " SEARCH . TYPE
S" ab" S" abc" SEARCH . TYPE
S" abcabc" S" bc" SEARCH . . DROP
S" abcabc" S" abcabc" SEARCH . .
S" " S" " SEARCH . . DROP
--- out
-1 world0 hello-1 abc0 ab-1 5 -1 6 -1 0 \c

=== SCAN and SKIP stop at the first matching or differing byte
--- in
S" abc,def" 44 SCAN TYPE
S" abc" 2DUP 120 SCAN . ROT ROT + - .
S"    xy" 32 SKIP TYPE
S" aaa" 2DUP 97 SKIP . ROT ROT + - .
S" a b" 288 SCAN TYPE
S" " 32 SKIP . DROP
HERE 3 C, 120 C, 121 C, 122 C, 3 122 SCAN TYPE
--- out
,def0 0 xy0 0  b0 z\c

=== SCAN and SKIP refuse short stacks and ranges outside memory
args: -s --log-error
--- in
1 2 SCAN
-1 SP! 1 2 SKIP
-1 SP! -1 1 32 SCAN 99 .
5242879 2 32 SKIP 99 .
2 5242879 C! 5242879 2 32 SCAN 99 .
5242879 2 32 SKIP 99 .
.S
--- out
<0> 
--- err
ERROR: SCAN: stack underflow
ERROR: SKIP: stack underflow
ERROR: SCAN: range OOB
ERROR: SKIP: range OOB
ERROR: SCAN: counted range OOB
ERROR: SKIP: counted range OOB

=== BLANK fills with spaces, skipping a count byte
--- in
PAD 4 65 FILL PAD 1+ 2 BLANK PAD 4 TYPE ." |"
PAD 0 BLANK PAD C@ .
HERE 3 C, 65 C, 65 C, 65 C, DUP 3 BLANK DUP C@ . COUNT TYPE ." |"
--- out
A  A|65 3    |\c

=== BLANK refuses a negative length and ranges outside memory
args: -s --log-error
--- in
PAD BLANK
-1 SP! PAD -1 BLANK 99 .
5242879 2 BLANK 99 .
2 5242879 C! 5242879 2 BLANK 99 .
5242879 C@ .
--- out
2 \c
--- err
ERROR: BLANK: stack underflow
ERROR: BLANK: negative length
ERROR: BLANK: range OOB
ERROR: BLANK: counted range OOB
