5 .
INCLUDE bad.fs 6 .
7 .
