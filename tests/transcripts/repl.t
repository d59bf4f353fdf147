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

=== a 300-byte line arrives as a 255-byte piece and the rest
args: --log-error
--- in
1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 12345FOO 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1
--- out
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m\c
--- err
ERROR: UNKNOWN WORD: 'FOO'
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
