# Access control on words: the gate in both interpreters, the TTL countdown, the re-check hook
# ACL-RECHECK (absent, deciding, erring), pinning, inheritance and the ACL words' failures.
# A hook re-checks every word whose TTL is 0, including words used for the first time, so the
# cases with a hook use their words once before defining it.

=== without a hook the first run fails open and later runs count down
--- in
: SQ DUP * ;
' SQ ACL-TTL@ . ' SQ ACL-ALLOW@ . CR
5 SQ . ' SQ ACL-TTL@ . ' SQ ACL-ALLOW@ . CR
5 SQ . ' SQ ACL-TTL@ . CR
: INNER ; : OUTER INNER INNER ; OUTER ' INNER ACL-TTL@ . CR
--- out
0 -1 
25 4294967295 -1 
25 4294967294 
4294967294 

=== a TTL set by ACL-TTL! counts down once per run, at the prompt and inside definitions
--- in
: W ; 10 ' W ACL-TTL! W W W ' W ACL-TTL@ . CR
: W3 W W W ; W3 ' W ACL-TTL@ . CR
: N 5 ; 2 ' N ACL-TTL! N N . . ' N ACL-TTL@ . N . ' N ACL-TTL@ . CR
--- out
7 
4 
5 5 0 5 4294967295 

=== a word denied at the prompt empties both stacks and ends the line
args: -s --log-warn
--- in
: D ." ran " ; D
0 ' D ACL-ALLOW! 1 ' D ACL-TTL! 5 >R 1 2 3 D 99 .
.S ' D ACL-TTL@ . ' D ACL-ALLOW@ . R@
--- out
ran <0> 
0 0 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: ACL: denied 'D'
ERROR: R@: RSP underflow

=== a word denied inside a definition ends every running definition
args: -s --log-warn
--- in
: D ." ran " ; D : IN1 1 D 2 ; : OUT1 7 IN1 3 ; : GO 9 OUT1 4 ;
0 ' D ACL-ALLOW! 5 ' D ACL-TTL! 1 2 GO 99 .
.S ' D ACL-TTL@ . CR
5 >R EXIT
R> . CR
--- out
ran <0> 
4 
5 
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: ACL: denied 'D'
ERROR: EXIT: interpret-time use is invalid

=== once the TTL of a denied word runs out, the re-check without a hook allows it again
args: -s --log-warn
--- in
: D ." ran " ; D 0 ' D ACL-ALLOW! 2 ' D ACL-TTL!
D
D
' D ACL-TTL@ . ' D ACL-ALLOW@ . D
--- out
ran 0 0 ran \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: ACL: denied 'D'
WARN: ACL: denied 'D'

=== the EXIT that ends every definition passes the gate too
args: -s --log-warn
--- in
: E1 1 ; E1 DROP
0 ' EXIT ACL-ALLOW! 1 ' EXIT ACL-TTL! E1 .S
E1 . ' EXIT ACL-ALLOW@ .
--- out
1 -1 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: ACL: denied 'EXIT'

=== a hook that keeps the TTL at 0 is asked at every run; one that sets a TTL is asked again when it runs out
--- in
VARIABLE HOOKS : W ; : W2 ; HOOKS @ DROP
: ACL-RECHECK DUP ['] W = IF 1 HOOKS +! THEN DUP ['] W2 = IF 1 HOOKS +! 2 SWAP ACL-TTL! ELSE DROP THEN ;
W W W HOOKS @ . ' W ACL-TTL@ . CR
: W3 W W W ; W3 HOOKS @ . CR
0 HOOKS ! W2 W2 W2 W2 HOOKS @ . ' W2 ACL-TTL@ . CR
--- out
3 0 
6 
2 2 

=== a hook can deny words by policy and the denial is reported
args: -s --log-warn
--- in
: OK1 ." ok1 " ; : BAD1 ." bad1 " ;
1 ' BAD1 ACL-MODE! 0 ' BAD1 ACL-TTL! 0 ' OK1 ACL-TTL!
: ACL-RECHECK DUP ACL-MODE@ 1 = IF 0 SWAP ACL-ALLOW! ELSE 1 SWAP ACL-ALLOW! THEN ;
OK1 BAD1 OK1
OK1 ' OK1 ACL-TTL@ . ' BAD1 ACL-ALLOW@ .
--- out
ok1 ok1 0 0 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: ACL: denied 'BAD1'

=== inside the hook the emergency console is on: a denied word runs there, with no nested re-check
args: -s --log-warn
--- in
VARIABLE HOOKS : D ." d " ; D HOOKS @ . ' D ACL-TTL@ . 1 HOOKS +! 0 ' D ACL-ALLOW! 0 ' D ACL-TTL! 0 HOOKS ! CR
: ACL-RECHECK DROP 1 HOOKS +! D ;
D
HOOKS @ . ' D ACL-TTL@ . CR
--- out
d 0 4294967295 
d 1 0 
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: ACL: denied 'D'

=== the hook itself passes the gate when run directly, and is re-checked with itself as the subject
--- in
VARIABLE HOOKS HOOKS @ DROP 1 HOOKS +! : PRE 1 DROP ; PRE
: ACL-RECHECK DROP 1 HOOKS +! ; 0 HOOKS !
5 ACL-RECHECK HOOKS @ . CR
--- out
2 

=== a hook that errs lets the word run, logs a warning, and leaves the stacks as the caller built them
args: -s --log-warn
--- in
: W ." w " ; : CALLER 1 2 W 3 ; W CALLER .S 2DROP DROP .S ' W ACL-TTL@ . CR 0 ' W ACL-TTL!
: BAD 1 0 / ; : ACL-RECHECK 7 >R BAD R> DROP ;
0 ' W ACL-TTL! 4 5 W .S 2DROP ' W ACL-TTL@ . CR
0 ' W ACL-TTL! CALLER .S
--- out
w w <3> 1 2 3 
<0> 
4294967294 
w <2> 4 5 
4294967295 
w <3> 1 2 3 
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
ERROR: /: Division by zero
WARN: acl_recheck: ACL-RECHECK errored for 'W'; failing open
ERROR: /: Division by zero
WARN: acl_recheck: ACL-RECHECK errored for 'W'; failing open

=== a hook that runs ABORT" or ABORT fails open like one that errs, and the line goes on
args: -s --log-warn
--- in
: W ." w " ; : CALLER 1 2 W 3 ; CALLER .S 2DROP DROP ' W ACL-TTL@ . 0 ' W ACL-TTL! CR
: ACL-RECHECK DROP 1 ABORT" policy says no" ;
4 5 W .S 2DROP
0 ' W ACL-TTL! : ACL-RECHECK DROP ABORT ;
0 ' W ACL-TTL! CALLER .S
--- out
w <3> 1 2 3 
4294967295 
policy says no
w <2> 4 5 
w <3> 1 2 3 
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: acl_recheck: ACL-RECHECK errored for 'W'; failing open
WARN: acl_recheck: ACL-RECHECK errored for 'W'; failing open

=== a deferred hook without a target counts as a hook that errs
args: -s --log-warn
--- in
: W ." w " ; W ' W ACL-TTL@ . 0 ' W ACL-TTL!
DEFER ACL-RECHECK
W ' W ACL-TTL@ .
--- out
w 4294967295 w 4294967295 \c
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
ERROR: DEFER runtime: no target set for 'ACL-RECHECK'
WARN: acl_recheck: ACL-RECHECK errored for 'W'; failing open

=== a pinned entry ignores the setting words and its name cannot be taken
args: -s --log-warn
--- in
: P 42 ; 3 ' P ACL-MODE! 7 ' P ACL-TTL! ' P ACL-PIN
1 ' P ACL-MODE! 9999 ' P ACL-TTL! 0 ' P ACL-ALLOW!
' P ACL-MODE@ . ' P ACL-TTL@ . ' P ACL-ALLOW@ . ' P ACL-PINNED? . ' P ACL-PIN ' P ACL-PINNED? . CR
: P 43 ;
[ P . CR
VARIABLE P
P . CR
--- out
3 7 -1 -1 -1 
42 
42 
--- err
WARN: Some system tests marked as unimplemented due to system-level effects
WARN: vm_create_word: cannot shadow pinned word 'P'
WARN: vm_create_word: cannot shadow pinned word 'P'

=== ACL-INHERIT copies the mode and resets the rest, through a pin
--- in
: SRC ; : DST ; 1 ' SRC ACL-MODE! 55 ' DST ACL-TTL! 0 ' DST ACL-ALLOW! ' DST ACL-PIN
' SRC ' DST ACL-INHERIT
' DST ACL-MODE@ . ' DST ACL-PINNED? . ' DST ACL-TTL@ . ' DST ACL-ALLOW@ . ' SRC ACL-MODE@ . CR
--- out
1 0 0 -1 1 

=== ACL-INIT-PRIMITIVES resets every unpinned entry and leaves pinned ones alone
--- in
: FREE1 ; : PIN1 ; 555 ' FREE1 ACL-TTL! 1 ' FREE1 ACL-MODE! 0 ' FREE1 ACL-ALLOW!
555 ' PIN1 ACL-TTL! 2 ' PIN1 ACL-MODE! 0 ' PIN1 ACL-ALLOW! ' PIN1 ACL-PIN 9 ' DUP ACL-TTL!
ACL-INIT-PRIMITIVES
' FREE1 ACL-TTL@ . ' FREE1 ACL-MODE@ . ' FREE1 ACL-ALLOW@ . CR
' PIN1 ACL-TTL@ . ' PIN1 ACL-MODE@ . ' PIN1 ACL-ALLOW@ . ' DUP ACL-TTL@ . CR
--- out
0 0 -1 
555 2 0 0 

=== the setting words clamp and truncate their values
--- in
: W ; -5 ' W ACL-TTL! ' W ACL-TTL@ . 1099511627776 ' W ACL-TTL! ' W ACL-TTL@ .
4294967295 ' W ACL-TTL! ' W ACL-TTL@ . CR
258 ' W ACL-MODE! ' W ACL-MODE@ . -1 ' W ACL-MODE! ' W ACL-MODE@ . CR
5 ' W ACL-ALLOW! ' W ACL-ALLOW@ . 0 ' W ACL-ALLOW! ' W ACL-ALLOW@ . -1 ' W ACL-ALLOW! ' W ACL-ALLOW@ . CR
--- out
0 4294967295 4294967295 
2 255 
-1 0 -1 

=== the fetch words read heat and word id
# W is frozen: the heartbeat's decay, at the slope the inference engine fits, could take a unit
# of heat between the uses and the fetch.
--- in
: W ; S" W" FREEZE-WORD W W ' W ACL-HEAT@ . ' W ACL-WORD-ID ' W ACL-WORD-ID = . ' W ACL-WORD-ID ' DUP ACL-WORD-ID > . CR
--- out
2 -1 -1 

=== the ACL words refuse a missing, null or foreign xt, and the two-operand words pop nothing on underflow
args: -s --log-error
--- in
ACL-MODE@
0 ACL-TTL@ 99 .
12345 ACL-PINNED?
' DUP 8 + ACL-ALLOW@
: GONE ; ' GONE FORGET GONE ACL-HEAT@
-1 ACL-PIN
0 ACL-WORD-ID
.S
5 ACL-MODE!
.S
ACL-TTL!
.S
ACL-ALLOW!
.S
ACL-INHERIT
.S DROP
7 0 ACL-TTL!
.S DROP
' DUP 0 ACL-INHERIT
DEPTH . DROP
0 ' DUP ACL-INHERIT
.S
' DUP ACL-MODE@ .
--- out
<0> 
<1> 5 
<1> 5 
<1> 5 
<1> 5 
<1> 7 
1 <0> 
0 \c
--- err
ERROR: ACL word: stack underflow
ERROR: ACL word: NULL XT
ERROR: ACL word: invalid XT 0x3039 (not a dictionary entry)
ERROR: ACL word: invalid XT 0x* (not a dictionary entry)
ERROR: ACL word: invalid XT 0x* (not a dictionary entry)
ERROR: ACL word: invalid XT 0x* (not a dictionary entry)
ERROR: ACL word: NULL XT
ERROR: ACL-MODE!: stack underflow
ERROR: ACL-TTL!: stack underflow
ERROR: ACL-ALLOW!: stack underflow
ERROR: ACL-INHERIT: stack underflow
ERROR: ACL word: NULL XT
ERROR: ACL word: NULL XT
ERROR: ACL word: NULL XT
