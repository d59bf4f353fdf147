# The mode selector's words. The heartbeat worker updates the selector on every tick and sets its
# mode from the table's choice, so a mode read right after L8-UPDATE may already be the table's:
# the classifier cases run many trials and expect most of them to see the classification.

=== five L8-UPDATEs adopt the classified mode, four leave it: 0.8 0.2 0.6 is 15, zeros are 0
--- in
: SIG 52428 13107 39321 0 L8-UPDATE ;
: ZERO 0 0 0 0 L8-UPDATE ;
VARIABLE HITS
: TRIAL ( -- flag )
  ZERO ZERO ZERO ZERO ZERO L8-MODE 0=
  SIG SIG SIG SIG L8-MODE 0= AND
  SIG L8-MODE 15 = AND ;
: TRIALS 0 HITS ! 50 0 DO TRIAL IF 1 HITS +! THEN LOOP ;
TRIALS HITS @ 25 > . CR
--- out
-1 

=== the words take and leave what they document
--- in
1 2 3 4 L8-UPDATE DEPTH . CR
L8-APPLY DEPTH . CR
200 L8-TABLE-FORCE 128 L8-TABLE-FORCE -1 L8-TABLE-FORCE DEPTH . CR
L8-MODE DUP 0 16 WITHIN . DEPTH . CR
--- out
0 
0 
0 
-1 1 

=== L8-UPDATE and L8-TABLE-FORCE short of operands fail and consume what there is
args: -s --log-error
--- in
1 2 L8-UPDATE 7 .
DEPTH . CR
L8-TABLE-FORCE 7 .
DEPTH . CR
--- out
0 
0 
--- err
