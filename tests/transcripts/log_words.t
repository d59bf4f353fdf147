# The logging words: level constants, the level itself, strings from VM memory.

=== level constants and the level set on the command line
args: -s --log-warn
--- in
LOG-ERROR . LOG-WARN . LOG-INFO . LOG-TEST . LOG-DEBUG . LOG-LEVEL@ .
--- out
0 1 2 3 4 1 \c

=== LOG-LEVEL! clamps to ERROR and cannot switch logging off
args: -s --log-none
--- in
LOG-LEVEL@ .
-1 LOG-LEVEL! LOG-LEVEL@ .
LOG-LEVEL!
--- out
-1 0 \c
--- err
ERROR: LOG-LEVEL!: stack underflow

=== LOG-LEVEL! clamps to DEBUG
args: -s --log-none
--- in
9 LOG-LEVEL! LOG-LEVEL@ .
--- out
4 \c

=== logging a string from VM memory, filtered by level
args: -s --log-error
--- in
HERE HERE HERE 104 C, 105 C, 33 C,
3 LOG-ERROR-STR
2 LOG-INFO-STR
LOG-WARN LOG-LEVEL! 3 LOG-WARN-STR
PAD 0 LOG-ERROR-STR
PAD -5 LOG-ERROR-STR
5242879 1 LOG-ERROR-STR
--- err
ERROR: hi!
WARN: hi!
ERROR:\s

=== LOG-*-STR errors
args: -s --log-error
--- in
5 LOG-ERROR-STR
-1 5 LOG-DEBUG-STR
5242879 2 LOG-ERROR-STR
.S
--- out
<1> 5 
--- err
ERROR: LOG-*-STR: stack underflow
ERROR: LOG-*-STR: address out of range
ERROR: LOG-*-STR: address out of range
