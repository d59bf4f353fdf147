1 . ABORT 2 .
3 .
