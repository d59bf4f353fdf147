# The interactive loop and the script loop around the outer interpreter.
=== prompt, colours and ok after each line
args: --log-none
--- in
7 .
1 2
--- out
\e[36mok>\e[0m \e[92m\e[0m7  ok
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
--- status
0

=== an empty line is still a line
args: --log-none
--- in

\c
--- out
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m\c
--- status
0

=== end of input right after the first prompt
args: --log-none
--- out
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
--- status
0

=== unknown word prints ERROR and later lines still run
args: --log-error
--- in
FOO
8 .
--- out
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m8  ok
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
ERROR: UNKNOWN WORD: 'FOO'
--- status
0

=== an error abandons the rest of its line, BYE included
args: --log-error
--- in
FOO BYE
9 .
--- out
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m9  ok
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
ERROR: UNKNOWN WORD: 'FOO'
--- status
0

=== BYE mid-line: the rest of the line still runs, then the loop ends
args: --log-error
--- in
1 . BYE 2 . BAR
3 .
--- out
\e[36mok>\e[0m \e[92m\e[0m1 Goodbye!
2  ERROR
--- err
ERROR: UNKNOWN WORD: 'BAR'
--- status
0

=== the error flag is cleared after ERROR so the next line is interpreted
args: --log-none
--- in
FOO
BYE
--- out
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0mGoodbye!
 ok
--- status
0

=== last line without a newline is still interpreted
args: --log-none
--- in
4 .\c
--- out
\e[36mok>\e[0m \e[92m\e[0m4  ok
\e[36mok>\e[0m \e[92m\e[0m\c
--- status
0

=== a 300-byte line is cut at the last blank before byte 255, never inside a token
args: --log-error
--- in
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 12345FOO 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
--- out
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
ERROR: UNKNOWN WORD: '12345FOO'
--- status
0

=== a 255-byte line leaves its newline for a second, empty read
args: --log-error
--- in
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
--- out
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
--- status
0

=== script mode prints nothing of its own
args: -s --log-none
--- in
1 2
FOO
HERE
--- out
--- status
0

=== script mode: an error does not stop later lines
args: -s --log-error
--- in
FOO
5 .
--- out
5\s\c
--- err
ERROR: UNKNOWN WORD: 'FOO'
--- status
0

=== script mode: last line without a newline is still interpreted
args: -s --log-none
--- in
6 .\c
--- out
6\s\c
--- status
0

=== script mode: BYE ends the script after its own line
args: -s --log-error
--- in
BYE FOO
BAR
--- out
Goodbye!
--- err
ERROR: UNKNOWN WORD: 'FOO'
--- status
0

=== a long sum keeps its tokens whole and says once that the line was cut
args: -s --log-warn
--- in
0 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + 12345 + .
2 .
--- out
1234500 2 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: REPL: input line longer than 255 bytes; interpreting it in pieces cut at blanks
--- status
0

=== a single token longer than 255 bytes is cut at byte 255
# The outer interpreter reads at most 63 bytes of a token at a time, so the first piece alone
# gives five numbers and the rest of the line one more.
args: -s --log-warn
--- in
111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111 DEPTH .
--- out
6 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: REPL: input line longer than 255 bytes; interpreting it in pieces cut at blanks
--- status
0

=== a failure that logged nothing is explained at the prompt
args: --log-error
--- in
.
1 0 MOD
-1 @
:
: DOT . ;  DOT
EXECUTE
FOO
--- out
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
ERROR: '.': data stack underflow
ERROR: 'MOD': division by zero
ERROR: '@': invalid address
ERROR: ':': missing name
ERROR: '.': data stack underflow
ERROR: 'EXECUTE': data stack underflow
ERROR: UNKNOWN WORD: 'FOO'
--- status
0

=== script mode adds no explanation of silent failures
args: -s --log-error
--- in
.
1 0 MOD 2 .
3 .
--- out
3 \c
--- err
--- status
0

=== an error that leaves a definition open says how to leave it
args: --log-warn
--- in
: R 1 FOO
2 .
;
3 .
--- out
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m3  ok
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
ERROR: UNKNOWN WORD: 'FOO'
WARN: definition of 'R' still open: finish it with ; or leave it with [
--- status
0

=== the open-definition warning also reaches scripts
args: -s --log-warn
--- in
: R 1 FOO
[ 4 .
--- out
4 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
ERROR: UNKNOWN WORD: 'FOO'
WARN: definition of 'R' still open: finish it with ; or leave it with [
--- status
0
