# INCLUDE and INCLUDED: Forth source files read line by line as standard input is, then the rest of
# the including line. The fixtures in tests/transcripts/include/ are copied into the working
# directory, where relative names are looked up. A failing line abandons its remainder, so a
# "... 9 ." that prints nothing shows the error reached the including line.

=== definitions from a file are usable after it, and the including line goes on
args: -s --log-error
files: tests/transcripts/include
--- in
INCLUDE square.fs 4 SQ . CR
S" square.fs" INCLUDED 5 SQ . CR
: FROM-STRING S" square.fs" INCLUDED ; FROM-STRING 6 SQ . CR
--- out
9 16\s
9 25\s
9 36\s
--- err

=== a file including another: both sets of definitions stay, the line goes on
args: -s --log-error
files: tests/transcripts/include
--- in
INCLUDE cube.fs 2 CUBE . 3 SQ . CR
--- out
9 8 9\s
--- err

=== a file including itself stops at the nesting limit: one ERROR line, every level stopped
args: -s --log-error
files: tests/transcripts/include
--- in
0 INCLUDE self.fs 9 .
. CR
INCLUDE square.fs
--- out
16\s
9 \c
--- err
ERROR: self.fs:1: INCLUDE: nesting too deep (limit 16)

=== a file that cannot be opened: one ERROR line with the reason, the line stops
args: -s --log-error
files: tests/transcripts/include
--- in
INCLUDE nope.fs 9 .
S" nope.fs" INCLUDED 9 .
INCLUDE . 9 .
INCLUDE
S" " INCLUDED 9 .
1 .
--- out
1 \c
--- err
ERROR: INCLUDE: cannot open 'nope.fs': No such file or directory
ERROR: INCLUDED: cannot open 'nope.fs': No such file or directory
ERROR: INCLUDE: cannot open '.': Is a directory
ERROR: INCLUDE: missing file name
ERROR: INCLUDED: cannot open '': No such file or directory

=== INCLUDED checks its string before opening anything
args: -s --log-error
files: tests/transcripts/include
--- in
INCLUDED 9 .
-1 3 INCLUDED 9 .
PAD -1 INCLUDED 9 .
HERE 5000 INCLUDED 9 .
0 PAD C! PAD 1 INCLUDED 9 .
1 .
--- out
1 \c
--- err
ERROR: INCLUDED: data stack underflow
ERROR: INCLUDED: address out of range
ERROR: INCLUDED: address out of range
ERROR: INCLUDED: cannot open file: File name too long
ERROR: INCLUDED: file name holds a zero byte

=== an error inside a file names file and line, stops the file and the including line
args: -s --log-error
files: tests/transcripts/include
--- in
INCLUDE bad.fs 9 .
CR INCLUDE outer.fs 9 .
CR INCLUDE silent.fs 9 .
CR 8 . BAR
--- out
1 2\s
5 1 2\s
1\s
8 \c
--- err
ERROR: bad.fs:2: UNKNOWN WORD: 'FOO'
ERROR: bad.fs:2: UNKNOWN WORD: 'FOO'
ERROR: silent.fs:2: 'LOAD' failed
ERROR: UNKNOWN WORD: 'BAR'

=== a long line in a file is cut at blanks as at the prompt, and still counts as one line
args: -s --log-warn
files: tests/transcripts/include
--- in
INCLUDE long.fs 9 .
--- out
74 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: long.fs:1: REPL: input line longer than 255 bytes; interpreting it in pieces cut at blanks
ERROR: long.fs:2: UNKNOWN WORD: 'FOO'

=== a zero byte ends its line's text but not the line count
args: -s --log-error
files: tests/transcripts/include
--- in
INCLUDE nul.fs
--- out
--- err
ERROR: nul.fs:2: UNKNOWN WORD: 'FOO'

=== ABORT inside a file abandons the file and the including line
args: -s --log-error
files: tests/transcripts/include
--- in
INCLUDE abort.fs 9 .
8 .
--- out
1 8 \c
--- err

=== a --> inside a file runs the next block there, even while a run of blocks feeds the including line
args: -s --log-error
files: tests/transcripts/include
--- in
: PUT ( addr len n -- ) BLOCK SWAP CMOVE UPDATE ;
S" -->" 1 PUT S" INCLUDE arrow.fs 8 ." 2 PUT S" 9 ." 3 PUT
1 LOAD
--- out
9 7 8 \c
--- err
