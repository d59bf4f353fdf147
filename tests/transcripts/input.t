# Terminal input: the TIB with its >IN and SPAN cells, QUERY and EXPECT reading the lines that follow
# them in the script, WORD, ENCLOSE, NUMBER and CONVERT. The last byte of VM memory is 5242879.
# A failing word abandons the rest of its line, so "... 99 ." printing nothing shows the error.

=== BL pushes a space; the input area is allotted once, at HERE, on first use
--- in
BL .
HERE TIB = .
SPAN @ . >IN @ . SOURCE . TIB = .
HERE SPAN 8 + = . >IN 7 AND . SPAN >IN - .
HERE TIB DROP SPAN DROP >IN DROP SOURCE 2DROP HERE = .
HERE BL WORD = . HERE BL WORD DROP HERE = .
--- out
32 -1 0 0 0 -1 -1 0 8 -1 -1 -1 \c

=== QUERY reads the next line into the TIB and WORD parses it
--- in
QUERY SPAN @ . >IN @ . BL WORD COUNT TYPE >IN @ .
  foo bar
BL WORD COUNT TYPE >IN @ . BL WORD C@ . >IN @ .
SOURCE TYPE
--- out
9 0 foo6 bar9 0 9   foo bar\c

=== QUERY at the end of input leaves an empty TIB
--- in
QUERY
abc
SPAN @ . TIB C@ .
5 >IN ! QUERY SPAN @ . >IN @ . TIB C@ .
--- out
3 97 0 0 0 \c

=== QUERY takes lines longer than the REPL's and drops what passes 1024 characters
args: -s --log-error
--- in
QUERY SPAN @ . TIB 1024 + C@ . TIB 1023 + C@ .
xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx 77 .
QUERY SPAN @ . 5 .
yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy
--- out
1024 0 120 300 5 \c
--- err

=== WORD caps a long word at 62 characters but consumes all of it
--- in
QUERY BL WORD DUP C@ . COUNT + C@ . BL WORD COUNT TYPE
wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww next
--- out
62 0 next\c

=== WORD with other delimiters, clamped >IN and SPAN, one shared buffer
--- in
QUERY 44 WORD COUNT TYPE >IN @ . 44 WORD COUNT TYPE >IN @ .
,,a,,b
BL WORD BL WORD = .
-5 >IN ! 44 WORD COUNT TYPE >IN @ .
0 >IN ! 5000 SPAN ! 44 WORD COUNT TYPE >IN @ .
-3 SPAN ! SOURCE . DROP 0 >IN ! BL WORD C@ . >IN @ .
9999 >IN ! 6 SPAN ! BL WORD C@ . >IN @ .
--- out
a5 b6 -1 a5 a5 0 0 0 0 9999 \c

=== WORD on an empty stack fails
--- in
WORD 99 .
.S
--- out
<0> 

=== EXPECT reads one line into a buffer and sets SPAN
--- in
PAD 10 EXPECT SPAN @ . PAD SPAN @ TYPE PAD 5 + C@ .
hello
PAD 4 EXPECT SPAN @ . PAD 3 TYPE PAD 3 + C@ .
abcdefgh 77 .
PAD 1 EXPECT SPAN @ . PAD C@ . PAD 0 EXPECT SPAN @ .
88 .
PAD 10 EXPECT SPAN @ .
--- out
5 hello0 3 abc0 0 0 0 88 0 \c

=== EXPECT refuses a short stack, a negative count and a buffer outside memory
args: -s --log-error
--- in
1 EXPECT 99 .
-1 SP! PAD -1 EXPECT 99 .
5242879 2 EXPECT 99 .
-1 1 EXPECT 99 .
5242880 0 EXPECT SPAN @ .
.S
--- out
0 <0> 
--- err
ERROR: EXPECT: invalid buffer range
ERROR: EXPECT: invalid buffer range

=== ENCLOSE gives the offsets of a word in a zero-terminated text
--- in
S"   ab  cd" DROP 32 ENCLOSE . . . DROP
S" " DROP 32 ENCLOSE . . . DROP
S" abc" DROP 32 ENCLOSE . . . DROP
S"    " DROP 32 ENCLOSE . . . DROP
S" ,x,,y" DROP 44 ENCLOSE . . . DROP
S" ab" DROP DUP 32 ENCLOSE . . . = .
65 5242879 C! 5242879 32 ENCLOSE . . . .
--- out
6 4 2 0 0 0 3 3 0 3 3 3 4 2 1 2 2 0 -1 1 1 0 5242879 \c

=== ENCLOSE refuses a short stack and an address past memory
--- in
1 ENCLOSE 99 .
.S
-1 SP! 5242880 32 ENCLOSE 99 .
-1 32 ENCLOSE 99 .
.S
--- out
<1> 1 
<0> 

=== NUMBER converts a counted string in decimal and pushes 1 on success
--- in
: CS ( addr u -- c-addr ) HERE >R DUP C, 0 ?DO DUP I + C@ C, LOOP DROP R> ;
S" 123" CS NUMBER . . S" -42" CS NUMBER . . S" +7" CS NUMBER . . S"   15" CS NUMBER . .
S" \t8" CS NUMBER . . S" " CS NUMBER . . S" 0" CS NUMBER . . S" -0" CS NUMBER . .
HEX S" 10" CS NUMBER DECIMAL . .
--- out
1 123 1 -42 1 7 1 15 1 8 1 0 1 0 1 0 1 10 \c

=== NUMBER saturates and rejects what it cannot convert whole, without an error
--- in
: CS ( addr u -- c-addr ) HERE >R DUP C, 0 ?DO DUP I + C@ C, LOOP DROP R> ;
S" 99999999999999999999" CS NUMBER . . S" -99999999999999999999" CS NUMBER . .
S" 9223372036854775807" CS NUMBER . . S" -9223372036854775808" CS NUMBER . .
S" 9223372036854775808" CS NUMBER . .
S" 12a" CS NUMBER . . S" -" CS NUMBER . . S"    " CS NUMBER . . S" 15 " CS NUMBER . . S" 1-" CS NUMBER . .
S" 11111111111111111111111111111111" CS NUMBER . .
5242880 NUMBER . . -1 NUMBER . . 5 5242879 C! 5242879 NUMBER . .
0 5242879 C! 5242879 NUMBER . .
NUMBER 99 .
.S
--- out
1 9223372036854775807 1 -9223372036854775808 1 9223372036854775807 1 -9223372036854775808 1 9223372036854775807 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 <0> 

=== CONVERT accumulates digits into a double, high cell on top
--- in
0 0 S" 123x" DROP CONVERT C@ . . .
5 0 S" 7" DROP CONVERT DROP . .
0 0 S" 18446744073709551616" DROP CONVERT DROP . .
0 0 S" 9999999999999999999999999999999999999999" DROP CONVERT DROP . .
0 0 S" 55" DROP CONVERT C@ . . .
HERE 1 C, 57 C, 0 C, 0 0 ROT DUP >R CONVERT R> - . . .
HERE 1 C, 57 C, 0 C, 1+ 0 0 ROT CONVERT DROP . .
57 5242879 C! 0 0 5242879 CONVERT . . .
--- out
120 0 123 0 57 1 0 7145508105175220139 -5047021154770878465 0 0 55 0 0 0 0 9 5242880 0 9 \c

=== CONVERT refuses a short stack and an address past memory
--- in
1 2 CONVERT 99 .
.S
-1 SP! 7 0 0 5242880 CONVERT 99 .
.S
--- out
<2> 1 2 
<1> 7 

=== FORGET gives the terminal input area back and it is allotted afresh
--- in
: OLD ; QUERY
first line
FORGET OLD : NEW 1 2 + ; QUERY
second line
NEW . SPAN @ .
--- out
3 11 \c
