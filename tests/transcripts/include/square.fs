\ A definition spread over two lines: compile state carries from one line to the next.
: SQ
  DUP * ;
3 SQ .
