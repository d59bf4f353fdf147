# The outer interpreter seen from a script: numbers in several bases, unknown words, long tokens.

=== numbers in decimal, with signs and wrapping
--- in
10 -5 +7 -0 . . . .
18446744073709551617 .
9223372036854775808 .
-9223372036854775808 .
--- out
0 7 -5 10 1 -9223372036854775808 -9223372036854775808 \c
--- status
0

=== hex and octal read and print in the current base
--- in
HEX ff FF -a . . . DECIMAL
OCTAL 17 . 777 DECIMAL . 
--- out
-A FF FF 17 511 \c

=== a digit outside the base is an unknown word
args: -s --log-error
--- in
1F
OCTAL 8
DECIMAL 1-2 0x10
--- err
ERROR: UNKNOWN WORD: '1F'
ERROR: UNKNOWN WORD: '8'
ERROR: UNKNOWN WORD: '1-2'

=== an unknown word abandons the rest of the line, not the next one
args: -s --log-error
--- in
1 2 FOO 3 4
.S
--- out
<2> 1 2 
--- err
ERROR: UNKNOWN WORD: 'FOO'

=== names are case-sensitive
args: -s --log-error
--- in
here
--- err
ERROR: UNKNOWN WORD: 'here'

=== a 70-character token is read as a 63-character token and a 7-character one
--- in
0000000000000000000000000000000000000000000000000000000000000001234567 .S
--- out
<2> 0 1234567 
