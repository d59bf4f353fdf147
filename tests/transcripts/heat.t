# Execution heat seen from a script: counting, the store words, freezing, the name words and the
# reports. The heartbeat ticks while a script runs, so a case that prints a heat exactly freezes
# the word first (a frozen word still counts its uses, it only does not decay). A name for the name
# words is built in memory with C, and kept in a CONSTANT.

=== a word defined and never used has heat 0
--- in
: NEWWORD ; ' NEWWORD ENTROPY@ . CR
HERE 78 C, 87 C, CONSTANT NM : NW ; NM 2 HEAT@ . CR
--- out
0 
0 

=== each use at the prompt counts once, running a word heats its body, ' heats nothing
--- in
S" DROP" FREEZE-WORD : ENTTEST 1 DROP ; S" ENTTEST" FREEZE-WORD
ENTTEST ENTTEST ENTTEST ' ENTTEST ENTROPY@ . CR
' DROP ENTROPY@ . CR
: U1 ; S" U1" FREEZE-WORD : U2 U1 U1 ; ' U1 ENTROPY@ . U2 ' U1 ENTROPY@ . CR
--- out
3 
4 
2 4 

=== ENTROPY! stores any value, the last store wins, and uses count on from it
--- in
: ENTOV ; S" ENTOV" FREEZE-WORD 10 ' ENTOV ENTROPY! 20 ' ENTOV ENTROPY! ' ENTOV ENTROPY@ . CR
0 ' ENTOV ENTROPY! ' ENTOV ENTROPY@ . -7 ' ENTOV ENTROPY! ' ENTOV ENTROPY@ . CR
ENTOV ' ENTOV ENTROPY@ . CR
--- out
20 
0 -7 
-6 

=== uses inside definitions count across access-TTL expiries, re-checks, TTL stores and ENTROPY!
--- in
VARIABLE HOOKS : W ; S" W" FREEZE-WORD : T 0 DO W LOOP ;
: ACL-RECHECK DUP ['] W = IF 1 HOOKS +! 3 SWAP ACL-TTL! ELSE DROP THEN ;
0 ' W ACL-TTL! 10 T ' W ENTROPY@ . HOOKS @ . ' W ACL-TTL@ . CR
W W 7 ' W ACL-TTL! 5 T ' W ENTROPY@ . ' W ACL-TTL@ . CR
0 ' W ENTROPY! 4 T ' W ENTROPY@ . HOOKS @ . ' W ACL-TTL@ . CR
--- out
11 3 2 
18 2 
4 4 2 

=== ENTROPY@ and ENTROPY! refuse null and unknown addresses and consume their operands
args: -s --log-error
--- in
0 ENTROPY@ 99 .
12345 ENTROPY@ 99 .
-1 ENTROPY@
' DUP 8 + ENTROPY@
: GONE ; ' GONE FORGET GONE ENTROPY@
5 0 ENTROPY! 99 .
5 12345 ENTROPY!
5 ' DUP 1+ ENTROPY!
.S
' DUP ENTROPY@ 5 <> .
--- out
<0> 
-1 \c
--- err
ERROR: ENTROPY@: null dictionary entry
ERROR: ENTROPY@: invalid dictionary entry address 0x3039 (not in dictionary)
ERROR: ENTROPY@: invalid dictionary entry address 0x* (not in dictionary)
ERROR: ENTROPY@: invalid dictionary entry address 0x* (not in dictionary)
ERROR: ENTROPY@: invalid dictionary entry address 0x* (not in dictionary)
ERROR: ENTROPY!: null dictionary entry
ERROR: ENTROPY!: invalid dictionary entry address 0x3039 (not in dictionary)
ERROR: ENTROPY!: invalid dictionary entry address 0x* (not in dictionary)

=== underflow of ENTROPY@, ENTROPY! and TOP-WORDS leaves the stack as it was
args: -s --log-error
--- in
ENTROPY@ 99 .
42 ENTROPY! 99 .
.S DROP
TOP-WORDS 99 .
--- out
<1> 42 
--- err
ERROR: ENTROPY@: data stack underflow
ERROR: ENTROPY!: data stack underflow
ERROR: TOP-WORDS: data stack underflow

=== the name words fail silently on a short stack and leave it as it was
args: -s --log-error
--- in
1 HEAT@ 99 .
.S
2 HEAT! 99 .
.S
2DROP FROZEN? 99 .
FREEZE-WORD 99 .
UNFREEZE-WORD 99 .
SHOW-HEAT 99 .
.S
--- out
<1> 1 
<2> 1 2 
<0> 
--- err

=== a frozen word reports it and still heats up; unfreezing twice is harmless
--- in
HERE 70 C, 87 C, CONSTANT NM : FW ;
NM 2 FREEZE-WORD NM 2 FROZEN? . NM 2 SHOW-HEAT FW FW NM 2 SHOW-HEAT
NM 2 UNFREEZE-WORD NM 2 FROZEN? . NM 2 UNFREEZE-WORD NM 2 FROZEN? . CR
--- out
-1 FW: 0 (frozen)
FW: 2 (frozen)
0 0 

=== a name that no word has: 0, ignored, or reported by SHOW-HEAT
args: -s --log-error
--- in
HERE 81 C, 81 C, CONSTANT NX
NX 2 FROZEN? . NX 2 HEAT@ . 5 NX 2 HEAT! NX 2 FREEZE-WORD NX 2 UNFREEZE-WORD .S
NX 2 SHOW-HEAT NX 1 SHOW-HEAT
--- out
0 0 <0> 
Word not found: QQ
Word not found: Q
--- err

=== HEAT! and HEAT@ by name, negative values included
--- in
HERE 72 C, 83 C, CONSTANT NM : HS ; NM 2 FREEZE-WORD
999 NM 2 HEAT! NM 2 HEAT@ . -3 NM 2 HEAT! NM 2 HEAT@ . ' HS ENTROPY@ . CR
--- out
999 -3 -3 

=== the name words act on the newest definition of a name
--- in
HERE 82 C, 87 C, CONSTANT NM
: RW ; ' RW : RW ; NM 2 FREEZE-WORD
5 NM 2 HEAT! ENTROPY@ . ' RW ENTROPY@ . CR
--- out
0 5 

=== names outside 1..31 bytes or beyond VM memory are ignored without an error
args: -s --log-error
--- in
HERE 72 C, 83 C, CONSTANT NM : HS ; NM 2 FREEZE-WORD 9 NM 2 HEAT!
NM 0 HEAT@ . NM 32 HEAT@ . NM -1 HEAT@ . -1 2 HEAT@ . 5242880 2 HEAT@ . 5242879 2 HEAT@ . CR
NM 0 FROZEN? . 1 NM 0 HEAT! NM 0 FREEZE-WORD NM 0 UNFREEZE-WORD .S
NM 0 SHOW-HEAT NM 32 SHOW-HEAT -1 2 SHOW-HEAT 5242879 2 SHOW-HEAT NM 2 SHOW-HEAT
--- out
0 0 0 0 0 0 
0 <0> 
HS: 9 (frozen)
--- err

=== DECAY-RATE@ pushes 1
--- in
DECAY-RATE@ . CR
--- out
1 

=== TOP-WORDS reports a count below 1 without an error
args: -s --log-error
--- in
0 TOP-WORDS 7 . -5 TOP-WORDS 8 . CR
--- out
TOP-WORDS: invalid count 0
7 TOP-WORDS: invalid count -5
8 
--- err

=== TOP-WORDS ranks the hottest first, equal heats newest first, and stops at n
--- in
: A1 ; : A2 ; : A3 ; S" A1" FREEZE-WORD S" A2" FREEZE-WORD S" A3" FREEZE-WORD
RESET-ENTROPY 5 ' A1 ENTROPY! 5 ' A3 ENTROPY! 9 ' A2 ENTROPY! 3 TOP-WORDS
2 TOP-WORDS
--- out
Top 3 most frequently used words:
==================================
1. A2: 9
2. A3: 5
3. A1: 5
Top 2 most frequently used words:
==================================
1. A2: 9
2. A3: 5

=== RESET-ENTROPY clears positive heat only, twice is harmless, and does not unfreeze
--- in
: R1 ; : R2 ; HERE 82 C, 49 C, CONSTANT NM
S" R2" FREEZE-WORD R1 R1 -4 ' R2 ENTROPY! NM 2 FREEZE-WORD
RESET-ENTROPY RESET-ENTROPY ' R1 ENTROPY@ . ' R2 ENTROPY@ . NM 2 FROZEN? . CR
--- out
0 -4 -1 

=== FREEZE-CRITICAL freezes the listed words and nothing else
--- in
HERE 68 C, 85 C, 80 C, CONSTANT DU HERE 67 C, 82 C, CONSTANT CRN
HERE 73 C, 70 C, CONSTANT IFN HERE 43 C, CONSTANT PLUS
DU 3 FROZEN? . FREEZE-CRITICAL DU 3 FROZEN? . CRN 2 FROZEN? . IFN 2 FROZEN? . PLUS 1 FROZEN? . CR
--- out
0 -1 -1 -1 0 
