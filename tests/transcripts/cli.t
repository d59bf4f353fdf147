# Command line: immediate actions, option errors and their exit status.
=== -v prints the version line
args: -v
--- out
Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00
--- err
--- status
0

=== --version after other options still acts at once
args: -s --log-none --version --bogus
--- out
Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00
--- err
--- status
0

=== -h succeeds (exact text is pinned by the unit test)
args: -h
--- err
--- status
0

=== --help stops parsing before a later unknown option
args: --help --bogus
--- err
--- status
0

=== unknown option fails with status 1
args: --bogus
--- err
--- status
1

=== options are case-sensitive
args: -S
--- err
--- status
1

=== -v after an unknown option is never reached
args: --bogus -v
--- err
--- status
1

=== bad --heartbeat-log value
args: --heartbeat-log=verbose -v
--- out
--- err
Invalid --heartbeat-log value: verbose (expected off|summary|full)
--- status
1

=== --heartbeat-log modes are accepted
args: --heartbeat-log=off --heartbeat-log=summary --heartbeat-log=full -v
--- out
Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00
--- status
0

=== --ram-disk=0 is rejected before -v
args: --ram-disk=0 -v
--- out
--- err
Invalid --ram-disk value: 0 (positive MB expected)
--- status
1

=== --ram-disk= empty is rejected
args: --ram-disk=
--- out
--- err
Invalid --ram-disk value:  (positive MB expected)
--- status
1

=== --ram-disk=12x is rejected
args: --ram-disk=12x
--- err
Invalid --ram-disk value: 12x (positive MB expected)
--- status
1

=== --ram-disk one past the 32-bit range is rejected
args: --ram-disk=4294967296
--- err
Invalid --ram-disk value: 4294967296 (positive MB expected)
--- status
1

=== --ram-disk at the top of the 32-bit range passes the parser
args: --ram-disk=4294967295 -v
--- out
Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00
--- err
--- status
0

=== --benchmark leaves an option that is not a count for normal parsing
args: --benchmark -v
--- out
Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00
--- status
0

=== --benchmark consumes a count that starts with a number
args: --benchmark 7x -v
--- out
Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00
--- status
0

=== --benchmark does not consume zero
args: --benchmark 0
--- err
--- status
1

=== --run-tests warns at WARN and hides the test-mode line once a level is given
args: -s --log-warn --run-tests
--- out
--- err
WARN: --run-tests flag is obsolete; tests now run automatically.
WARN: Some system tests marked as unimplemented due to system-level effects
--- status
0

=== --log-none silences --run-tests
args: -s --run-tests --log-none
--- err
--- status
0

=== --doe overrides --log-debug
args: --doe --log-debug
--- err
--- status
0

=== empty --disk-img runs as if none was given
args: -s --log-none --disk-img=
--- in
7 .
--- out
7\s\c
--- err
--- status
0

=== no arguments starts the interactive prompt
args:
--- out
\e[36mok>\e[0m \e[92m\e[0m\c
--- status
0
