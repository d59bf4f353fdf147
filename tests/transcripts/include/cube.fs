INCLUDE square.fs
: CUBE DUP SQ * ;
