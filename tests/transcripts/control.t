# The control-flow compiler and the loop runtime.

=== IF ELSE THEN, nested
--- in
: TEST1 IF 42 ELSE 24 THEN ; -1 TEST1 . 0 TEST1 .
: N IF IF 1 ELSE 2 THEN ELSE 3 THEN ; -1 -1 N . 0 -1 N . 0 N .
: ONLY IF 7 THEN ; 1 ONLY . 0 ONLY .S
--- out
42 24 1 2 3 7 <0> 

=== BEGIN loops
--- in
: TEST5 0 BEGIN 1+ DUP 5 = UNTIL ; TEST5 .
: TEST11 BEGIN DUP 0< WHILE 1+ REPEAT ; 0 TEST11 .
: COUNTUP 0 BEGIN DUP 3 < WHILE 1+ REPEAT ; COUNTUP .
: FOREVER 0 BEGIN 1+ DUP 10 = IF EXIT THEN AGAIN ; FOREVER .
--- out
5 0 3 10 \c

=== DO loops, nesting and steps
--- in
: TEST13 5 0 DO I . LOOP ; TEST13
: TEST18 1 1 ?DO I . LOOP ; TEST18
: ONCE 0 0 DO I . LOOP ; ONCE
: TEST16 3 0 DO 3 0 DO J I + . LOOP LOOP ; TEST16
: TEST21 10 0 DO I . 2 +LOOP ; TEST21
: TEST22 0 10 DO I . -1 +LOOP ; TEST22
: DOWN -1 3 DO I . -1 +LOOP ; DOWN
: ?SKIP 5 5 ?DO 99 . LOOP 1 . ; ?SKIP
--- out
0 1 2 3 4 0 0 1 2 1 2 3 2 3 4 0 2 4 6 8 10 9 8 7 6 5 4 3 2 1 0 3 2 1 0 -1 1 \c

=== LEAVE ends the loop at once and leaves no frame behind
--- in
: TLV 0 5 0 DO I 3 = IF LEAVE THEN 1+ LOOP ; TLV .
: TLV3 0 5 0 ?DO I 2 = IF LEAVE THEN 1+ LOOP ; TLV3 .
: FIRST 5 0 DO LEAVE 99 . LOOP 7 . ; FIRST
: CALLER 1 FIRST 2 ; CALLER . .
: INNER 3 0 DO 3 0 DO I 1 = IF LEAVE THEN I J + . LOOP LOOP ; INNER
7 >R TLV . R> .
--- out
3 2 7 7 2 1 0 1 2 3 7 \c

=== CASE
--- in
: TC CASE 1 OF 10 ENDOF 2 OF 20 ENDOF 99 SWAP ENDCASE . ; 5 TC 1 TC 2 TC
: TN CASE 0 OF 88 ENDOF 1 OF 77 ENDOF -1 OF 55 ENDOF 66 SWAP ENDCASE . ; 0 TN 1 TN -1 TN 3 TN
: NESTED CASE 1 OF 2 CASE 2 OF 22 ENDOF 0 SWAP ENDCASE ENDOF 9 SWAP ENDCASE ; 1 NESTED . 4 NESTED .
--- out
99 10 20 88 77 55 66 22 9 \c

=== control-flow words are compile-only
args: -s --log-error
--- in
IF
ELSE
THEN
BEGIN
UNTIL
WHILE
REPEAT
AGAIN
DO
?DO
LOOP
+LOOP
LEAVE
CASE
OF
ENDOF
ENDCASE
--- err
ERROR: IF: compile-only
ERROR: ELSE: compile-only
ERROR: THEN: compile-only
ERROR: BEGIN: compile-only
ERROR: UNTIL: compile-only
ERROR: WHILE: compile-only
ERROR: REPEAT: compile-only
ERROR: AGAIN: compile-only
ERROR: DO: compile-only
ERROR: ?DO: compile-only
ERROR: LOOP: compile-only
ERROR: +LOOP: compile-only
ERROR: LEAVE: compile-only
ERROR: CASE: compile-only
ERROR: OF: compile-only
ERROR: ENDOF: compile-only
ERROR: ENDCASE: compile-only

=== mismatched structures
args: -s --log-error
--- in
: BAD IF 1 THEN THEN ;
;
: BAD2 ELSE ;
;
: BAD3 UNTIL ;
;
: BAD4 AGAIN ;
;
: BAD5 WHILE ;
;
: BAD6 BEGIN REPEAT ;
;
: BAD7 REPEAT ;
;
: BAD8 LOOP ;
;
: BAD9 +LOOP ;
;
: BAD10 LEAVE ;
;
: BAD11 OF ;
;
: BAD12 ENDOF ;
;
: BAD13 ENDCASE ;
;
: BAD14 BEGIN ELSE ;
;
--- err
ERROR: CF: underflow
ERROR: THEN: unmatched
ERROR: ELSE: missing IF
ERROR: CF: underflow
ERROR: UNTIL: missing BEGIN
ERROR: CF: underflow
ERROR: AGAIN: missing BEGIN
ERROR: WHILE: needs BEGIN
ERROR: REPEAT: missing WHILE
ERROR: CF: underflow
ERROR: REPEAT: missing WHILE
ERROR: CF: underflow
ERROR: LOOP: missing DO
ERROR: CF: underflow
ERROR: +LOOP: missing DO
ERROR: LEAVE: needs DO
ERROR: OF: needs CASE
ERROR: CF: underflow
ERROR: ENDOF: missing OF
ERROR: CF: underflow
ERROR: ENDCASE: missing CASE
ERROR: ELSE: missing IF

=== 64 open structures fit, the 65th overflows
args: -s --log-error
--- in
: DEEP BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN
BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN
BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN
BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN BEGIN
BEGIN
--- err
ERROR: CF: overflow
