Kelvaroth core capsule.

Loaded by INIT at every start: each line that begins with the word Block and a space opens a
1024-byte block, and the blocks are loaded in order. Only the text after the first such line is
used. Keep every block below 1024 bytes, keep it silent, and write comments with (- ) outside
colon definitions.

Block 1
(- Stack helpers.
   NIP   ( a b -- b )      drop the item below the top
   TUCK  ( a b -- b a b )  copy the top item below the second )
: NIP SWAP DROP ;
: TUCK SWAP OVER ;

Block 2
(- Address arithmetic: a cell is 8 bytes, a character 1 byte.
   CELL     ( -- 8 )
   CELL+    ( addr -- addr+8 )
   CELL-    ( addr -- addr-8 )
   CHAR+    ( addr -- addr+1 )
   CHARS    ( n -- n )
   ALIGNED  ( addr -- addr' )  rounded up to a multiple of 8
   BOUNDS   ( addr n -- addr+n addr )  the limits DO wants for a buffer
   /STRING  ( addr n k -- addr+k n-k )  drop the first k characters )
8 CONSTANT CELL
: CELL+ 8 + ;
: CELL- 8 - ;
: CHAR+ 1+ ;
: CHARS ;
: ALIGNED 7 + -8 AND ;
: BOUNDS OVER + SWAP ;
: /STRING ROT OVER + -ROT - ;

Block 3
(- Unsigned mixed arithmetic. A double number is two cells, the low cell beneath.
   U*     ( u1 u2 -- ud )  full 128-bit product, by shift and add
   U/MOD  ( ud u -- urem uquot )  by shift and subtract; fails like / on a zero
   divisor; the quotient must fit a cell (the high cell of ud below u) )
: U* 0 0 ROT 64 0 DO
  >R 2* OVER 0< - SWAP 2* SWAP
  R@ 0< IF >R OVER + DUP 2 PICK U< R> SWAP - THEN
  R> 2* LOOP DROP ROT DROP ;
: U/MOD DUP 0= IF DUP / THEN 64 0 DO
  >R DUP 0< >R 2* OVER 0< - SWAP 2* SWAP R>
  OVER R@ U< 0= OR IF R@ - SWAP 1 OR SWAP THEN
  R> LOOP DROP SWAP ;

Block 4
(- Double-cell data, laid out as 2! and 2@ expect.
   2VARIABLE  ( "name" -- )        two cells, zero at first
   2CONSTANT  ( x1 x2 "name" -- )  name pushes x1 x2 )
: 2VARIABLE CREATE 0 , 0 , ;
: 2CONSTANT CREATE SWAP , , DOES> 2@ ;
