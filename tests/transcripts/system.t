# System words: comments, restarts and aborts, EXECUTE, SEE, REBOOT, the random generator, the
# session and capsule words, and the keyboard words of a console this system does not have.

=== comments: nesting counts whole tokens only, a backslash ends the line
args: -s --log-warn
--- in
( a ( nested ) still comment ) 1 .
( glued) 2 .
3 . \ 4 .
: C1 ( n -- n ) \ rest ignored
  DUP + ; 5 C1 .
( ( ) 6 .
--- out
1 3 10 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: ( Unterminated comment
WARN: ( Unterminated comment

=== NOP, 79-STANDARD, VERSION and PAGE
args: -s
--- in
NOP 79-STANDARD .
VERSION
PAGE
--- out
FORTH-79 Standard compliance: ACTIVE
System conforms to the FORTH-79 Standard
-1 Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00
\e[2J\e[H\c

=== WARM empties both stacks and keeps the dictionary
args: -s
--- in
: KEPT 9 ; 1 2 3 WARM DEPTH . KEPT .
--- out
FORTH-79 Warm Start
System restarted.
0 9 \c

=== COLD forgets everything above the fence and the words below it keep working
args: -s --log-error
--- in
: KEEP 5 ; FENCE : GONE 6 ; 1 2 COLD DEPTH . KEEP . GONE
DEFER DD FENCE : TGT 7 ; ' TGT IS DD DD . COLD DD
: AFTER 8 ; AFTER .
--- out
FORTH-79 Cold Start
System initialized.
0 5 7 FORTH-79 Cold Start
System initialized.
8 \c
--- err
ERROR: UNKNOWN WORD: 'GONE'
ERROR: DEFER runtime: no target set for 'DD'

=== COLD inside a definition abandons the line and forgets the definition
args: -s --log-error
--- in
: RESTART COLD 99 . ; RESTART 5 .
DEPTH . RESTART
--- out
FORTH-79 Cold Start
System initialized.
0 \c
--- err
ERROR: UNKNOWN WORD: 'RESTART'

=== COLD gives back the input buffers it releases instead of sharing them
args: -s
--- in
2000 ALLOT BL WORD PAD ! COLD HERE PAD @ SWAP - ALLOT VARIABLE V -1 V !
BL WORD DROP V @ .
--- out
FORTH-79 Cold Start
System initialized.
-1 \c

=== ABORT empties the stacks and abandons the line and running definitions, without an error
args: --log-none
--- in
1 2 ABORT 3 .
DEPTH .
: AB 1 ABORT 2 . ; 5 >R AB 6 .
DEPTH .
--- out
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m0  ok
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m0  ok
\e[36mok>\e[0m \e[92m\e[0m\c

=== QUIT: an error while compiling, else only the return stack is emptied
args: --log-none
--- in
: Q QUIT ;
;
1 2 5 >R QUIT DEPTH .
--- out
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m2  ok
\e[36mok>\e[0m \e[92m\e[0m\c

=== QUIT and WARM inside a definition end it and the line, without an error
args: --log-none
--- in
: Q2 [COMPILE] QUIT 5 . ; 1 Q2 6 .
DEPTH .
: WX 1 WARM 3 . ; WX 4 .
DEPTH .
--- out
\e[36mok>\e[0m \e[92m\e[0m ok
\e[36mok>\e[0m \e[92m\e[0m1  ok
\e[36mok>\e[0m \e[92m\e[0mFORTH-79 Warm Start
System restarted.
 ok
\e[36mok>\e[0m \e[92m\e[0m0  ok
\e[36mok>\e[0m \e[92m\e[0m\c

=== interpreted ABORT"
args: --log-none
--- in
7 0 ABORT" not shown" .
1 2 1 ABORT"   spaces skipped" DEPTH .
1 ABORT" "
ABORT" empty stack"
1 ABORT" no closing quote
--- out
\e[36mok>\e[0m \e[92m\e[0m7  ok
\e[36mok>\e[0m \e[92m\e[0mspaces skipped
0  ok
\e[36mok>\e[0m \e[92m\e[0m
 ok
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m\c

=== compiled ABORT" skips its message and abandons the line only when the flag is true
args: --log-none
--- in
: CHK ABORT" check failed" 42 ; 0 CHK .
1 2 1 CHK 3 .
DEPTH .
: NOMSG ABORT" " 1 ; 0 NOMSG . 1 NOMSG 9 .
--- out
\e[36mok>\e[0m \e[92m\e[0m42  ok
\e[36mok>\e[0m \e[92m\e[0mcheck failed
 ok
\e[36mok>\e[0m \e[92m\e[0m0  ok
\e[36mok>\e[0m \e[92m\e[0m1 
 ok
\e[36mok>\e[0m \e[92m\e[0m\c

=== (ABORT") checks its stack and its string
args: --log-none
--- in
0 5242879 8 (ABORT") 1 .
1 0 0 (ABORT") 2 .
1 5242879 8 (ABORT")
1 -1 3 (ABORT")
1 2 (ABORT")
--- out
\e[36mok>\e[0m \e[92m\e[0m1  ok
\e[36mok>\e[0m \e[92m\e[0m
2  ok
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m\c

=== EXECUTE runs primitives and colon words, and refuses what is not a live entry
args: --log-none
--- in
5 ' DUP EXECUTE . .
: SQ DUP * ; 7 ' SQ EXECUTE .
: RUN EXECUTE 1 + ; 3 ' SQ RUN .
0 EXECUTE
12345 EXECUTE
EXECUTE
: GONE 1 ; ' GONE FORGET GONE EXECUTE
--- out
\e[36mok>\e[0m \e[92m\e[0m5 5  ok
\e[36mok>\e[0m \e[92m\e[0m49  ok
\e[36mok>\e[0m \e[92m\e[0m10  ok
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m ERROR
\e[36mok>\e[0m \e[92m\e[0m\c

=== SEE of primitives, constants and colon definitions with branches, loops and strings
args: -s
--- in
SEE DUP
42 CONSTANT ANSWER SEE ANSWER
: SGN DUP 0< IF DROP -1 ELSE 0> IF 1 ELSE 0 THEN THEN ; SEE SGN
: CNT 3 0 DO I . LOOP ." done" ; SEE CNT
: UP BEGIN 1+ DUP 10 > UNTIL ; SEE UP
--- out
: DUP
  <primitive with data: 0>
;
: ANSWER
  <primitive with data: 42>
;
: SGN
  DUP
  0<
  (0BRANCH) (offset=48)
  DROP
  LIT -1
  (BRANCH) (offset=80)
  0>
  (0BRANCH) (offset=40)
  LIT 1
  (BRANCH) (offset=24)
  LIT 0
  EXIT
;
: CNT
  LIT 3
  LIT 0
  (DO)
  I
  .
  (LOOP) (offset=-24)
  (do-string) "done"
  EXIT
;
: UP
  1+
  DUP
  LIT 10
  >
  (0BRANCH) (offset=-48)
  EXIT
;

=== SEE stops at damaged code and reports what it could not show
args: -s --log-error
--- in
SEE
SEE NO-SUCH-WORD
HERE : X 1 2 + ; 12345 SWAP ! SEE X
HERE : Y 1 2 + ; 0 SWAP ! SEE Y
--- out
SEE: word name required
SEE: 'NO-SUCH-WORD' not found
: X

  <invalid address>
;
: Y

  <null entry>
;

=== REBOOT reports and ends the run after the current line
args: -s --log-error
--- in
PAD 512 REBOOT
PAD 0 REBOOT
5242879 2 REBOOT
: IMM REBOOT ; IMMEDIATE : T IMM
;
S" fast" REBOOT 5 .
6 .
--- out
[REBOOT] hosted stub — would reboot with: fast
5 \c
--- err
ERROR: REBOOT: arg length out of range
ERROR: REBOOT: arg length out of range
ERROR: REBOOT: interpretation semantics only
--- status
0

=== SEED and RANDOM give the same sequence in every process
args: -s --log-error
--- in
1 100 RANDOM .
42 SEED 1 6 RANDOM . 6 1 RANDOM . 1 6 RANDOM .
0 SEED 1 100 RANDOM . 1 SEED 1 100 RANDOM .
5 5 RANDOM . -3 -3 RANDOM .
1 SEED -9223372036854775808 9223372036854775807 RANDOM .
SEED
7 RANDOM
DEPTH .
--- out
34 5 1 6 34 34 5 -3 -1416540772119019396 1 \c
--- err
ERROR: SEED: data stack underflow
ERROR: RANDOM: data stack underflow (need lo hi)

=== session words before any session
args: -s --log-error
--- in
VOSK-SESSION? . VOSK-CERT-INSTALLED? .
0 VOSK-PUBKEY@ . 3 VOSK-PUBKEY@ .
4 VOSK-PUBKEY@
DEPTH . .
-1 VOSK-PUBKEY@
DEPTH . .
VOSK-PUBKEY@
--- out
0 0 0 0 1 0 1 0 \c
--- err
ERROR: VOSK-PUBKEY@: stack underflow

=== capsule words only log, and take the name from VM memory
args: -s --log-error
--- in
LOG-INFO LOG-LEVEL!
S" core" BIRTH S" core" KILL S" core" PAUSE S" core" RESUME S" core" USE
PAD 0 BIRTH 5242879 2 BIRTH
BIRTH
--- err
INFO: BIRTH core (hosted)
INFO: KILL core (hosted)
INFO: PAUSE core (hosted)
INFO: RESUME core (hosted)
INFO: USE core (hosted)
INFO: BIRTH  (hosted)
INFO: BIRTH  (hosted)
INFO: BIRTH  (hosted)

=== keyboard words of the console push zeros
args: -s
--- in
KBD-SCAN KBD-DEBUG VKBD-EVENT VKBD-DEBUG KEY-EVENT ALT+TAB .S
--- out
<6> 0 0 0 0 0 0 
