1 .
0 LOAD 2 .
