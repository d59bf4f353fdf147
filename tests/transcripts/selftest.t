# The built-in suite as a user meets it: it runs at every start without touching the script's
# output, --fail-fast ends the process at a failing case, and the diagnostic modes run it alone.

=== a normal run's standard output holds only what the script printed
args: -s --log-none
--- in
2 3 + . CR
." done" CR
--- out
5 
done
--- status
0

=== --fail-fast stops at the first failing case with its input, the reason and a dump of the VM
# The case is made to fail by the test-only environment variable; no shipped case fails.
args: -s --fail-fast --log-error
env: KELVAROTH_TEST_FORCE_FAIL=DUP.basic
--- in
." never run" CR
--- out
--- err
ERROR:     Unexpected VM error: 0
ERROR: Test failed: DUP.basic
ERROR: Input: 5 DUP . . CR 5 DUP + 10 = 0 SWAP /
ERROR: Expected: Should print: 5 5
ERROR: [TEST-RUNNER] FAIL in DUP.basic
ERROR: [TEST-RUNNER] Input: 5 DUP . . CR 5 DUP + 10 = 0 SWAP /
ERROR: [TEST-RUNNER] Reason: assertion failed
ERROR: [TEST-RUNNER] abort @ v3/src/test_runner/test_common:119 (assertion failed)

===== VM STATE DUMP ===== [assertion failed]
  mode=INTERPRET  error=0
  HERE=112  BASE=10  SCR=0
  dsp=-1  rsp=-1
===== END VM STATE DUMP =====
--- status
1

=== without --fail-fast a failing case is counted and the start goes on
args: -s --log-error
env: KELVAROTH_TEST_FORCE_FAIL=Q./.by_zero
--- in
." still here" CR
--- out
still here
--- err
ERROR:     Unexpected VM error: 0
ERROR: Test failed: Q./.by_zero
ERROR: Input: 5 Q.FROM-INT 0 Q.FROM-INT Q./ Q.TO-INT . CR 5 Q.FROM-INT 0 Q.FROM-INT Q./ 0= 0 SWAP /
ERROR: Expected: Should print: 0 (division by zero yields q=0)
ERROR: 1 tests FAILED or had ERRORS!
--- status
0

=== --break-me without a docs directory stops before the suite and still ends with status 0
args: --break-me --log-error
--- err
ERROR: Failed to create BREAK_ME_REPORT.md
ERROR: Failed to initialize report - aborting
--- status
0

=== --doe logs nothing, prints what the cases print, and ends with status 0 on a clean run
args: --doe --log-info
--- err
--- status
0
