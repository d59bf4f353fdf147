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

=== a normal start logs the suite's module headers and its summary at INFO, and no line per case
args: -s --log-info
--- err
INFO: blkio: backend=RAM fbs=1024 blocks=1024 size=1048576B ro=0
INFO: Registering FORTH-79 Standard word set...
INFO: FORTH-79 Standard word set registration complete
INFO: blk: disk 'Kelvaroth Volume' v2 LBN 2048..2390 (343 user blocks); devblocks=256 bam=1 base=3 total=375 free=343 fence=128
INFO: Dictionary fence set - init words protected from FORGET
INFO: Running comprehensive test suite...
INFO: Starting comprehensive FORTH-79 modular test suite...
INFO: ==============================================
INFO:\s
\=== Testing Module: Stack Words ===
INFO: Running Stack Words Tests (Module 1: Foundation)...
INFO:\s
\=== Testing Module: Return Stack Words ===
INFO: Running Return Stack Words Tests (Module 2)...
INFO:\s
\=== Testing Module: Memory Words ===
INFO: Running Memory Words Tests (Module 3)...
INFO:\s
\=== Testing Module: Arithmetic Words ===
INFO: Running Arithmetic Words Tests (Module 5)...
INFO:\s
\=== Testing Module: Logical Words ===
INFO: Running Logical Words Tests (Module 8)...
INFO:\s
\=== Testing Module: Mixed Arithmetic Words ===
INFO: Running Mixed Arithmetic Words Tests (Module 7)...
INFO:\s
\=== Testing Module: Double Words ===
INFO: Running Double Number Words Tests (Module 6)...
INFO:\s
\=== Testing Module: Format Words ===
INFO: Running Format Words Tests (Module 10)...
INFO:\s
\=== Testing Module: String Words ===
INFO: Running String Words Tests (Module 11)...
INFO:\s
\=== Testing Module: I/O Words ===
INFO: Running I/O Words Tests (Module 9)...
INFO:\s
\=== Testing Module: Block Words ===
INFO: Running Block Words Tests (Module 16)...
INFO:\s
\=== Testing Module: Dictionary Words ===
INFO: Running Dictionary Words Tests (Module 4)...
INFO:\s
\=== Testing Module: Dictionary Manipulation Words ===
INFO: Running Dictionary Manipulation Words Tests (Module 14)...
INFO:\s
\=== Testing Module: Vocabulary Words ===
INFO: Running Vocabulary Words Tests (Module 15)...
INFO:\s
\=== Testing Module: System Words ===
INFO: Running System Words Tests (Module 18)...
WARN: Some system tests marked as unimplemented due to system-level effects
INFO:\s
\=== Testing Module: Defining Words ===
INFO: Running Defining Words Tests (Module 13)...
INFO:\s
\=== Testing Module: Control Words ===
INFO: Running Control Words Tests (Module 12)...
INFO:\s
\=== Testing Module: Kelvaroth Words ===
INFO: Running Kelvaroth Words Tests (Module 17: Kelvaroth Extensions)...
INFO:\s
\=== Testing Module: ACL Words ===
INFO: Running ACL Words Tests (Module 24)...
INFO:   SKIP: STRICT mode test (ACL.4th not loaded)
INFO:   SKIP: ACL-TTL-COMPUTE (ACL.4th not loaded)
INFO:\s
\=== Testing Module: Brood FORTH Words ===
INFO: Running Brood FORTH Words Tests (Capsule System M7.1)...
INFO:   (Hosted build - Brood words not available, tests will be skipped)
INFO:\s
\=== Testing Module: Q48.16 Words ===
INFO: Running Q48.16 Words Tests (Module 25)...
INFO:\s
\=== Testing Module: Inference Engine Words ===
INFO: Running Inference Engine Words Tests (Module 26)...
INFO:\s
\=== Testing Module: Physics Freeze Words ===
INFO: Running Physics Freeze Words Tests (Module 27)...
INFO: FINAL TEST SUMMARY:
INFO:   Total tests run: 996
INFO:   Passed:          958
INFO:   Failed:          0
INFO:   Stubs (not yet implemented): 38
INFO:   Errors:          0
INFO: ALL IMPLEMENTED TESTS PASSED!
INFO:   Contract checks (A4'/A1): all passed
INFO: ==============================================
INFO: Test run complete.
INFO: Running system initialization (INIT)...
INFO: INIT: Starting system initialization from init.4th
INFO: INIT: ./capsules/core/init.4th not found — skipping
INFO: System initialization complete.
--- status
0

=== --benchmark shows its count in the banner and runs the suite once, without INIT
args: --benchmark 5 --log-info
--- err
INFO: blkio: backend=RAM fbs=1024 blocks=1024 size=1048576B ro=0
INFO: Registering FORTH-79 Standard word set...
INFO: FORTH-79 Standard word set registration complete
INFO: blk: disk 'Kelvaroth Volume' v2 LBN 2048..2390 (343 user blocks); devblocks=256 bam=1 base=3 total=375 free=343 fence=128
INFO: ==============================================
INFO:    Kelvaroth Performance Benchmark Suite
INFO: ==============================================

INFO:\s
==============================================
INFO:    Full Test Suite Benchmark
INFO:    (Running 5 iterations per module)
INFO: ==============================================

INFO: Benchmark mode enabled: 5 iterations per module
INFO: Starting comprehensive FORTH-79 modular test suite...
INFO: ==============================================
INFO:\s
\=== Testing Module: Stack Words ===
INFO: Running Stack Words Tests (Module 1: Foundation)...
INFO:\s
\=== Testing Module: Return Stack Words ===
INFO: Running Return Stack Words Tests (Module 2)...
INFO:\s
\=== Testing Module: Memory Words ===
INFO: Running Memory Words Tests (Module 3)...
INFO:\s
\=== Testing Module: Arithmetic Words ===
INFO: Running Arithmetic Words Tests (Module 5)...
INFO:\s
\=== Testing Module: Logical Words ===
INFO: Running Logical Words Tests (Module 8)...
INFO:\s
\=== Testing Module: Mixed Arithmetic Words ===
INFO: Running Mixed Arithmetic Words Tests (Module 7)...
INFO:\s
\=== Testing Module: Double Words ===
INFO: Running Double Number Words Tests (Module 6)...
INFO:\s
\=== Testing Module: Format Words ===
INFO: Running Format Words Tests (Module 10)...
INFO:\s
\=== Testing Module: String Words ===
INFO: Running String Words Tests (Module 11)...
INFO:\s
\=== Testing Module: I/O Words ===
INFO: Running I/O Words Tests (Module 9)...
INFO:\s
\=== Testing Module: Block Words ===
INFO: Running Block Words Tests (Module 16)...
INFO:\s
\=== Testing Module: Dictionary Words ===
INFO: Running Dictionary Words Tests (Module 4)...
INFO:\s
\=== Testing Module: Dictionary Manipulation Words ===
INFO: Running Dictionary Manipulation Words Tests (Module 14)...
INFO:\s
\=== Testing Module: Vocabulary Words ===
INFO: Running Vocabulary Words Tests (Module 15)...
INFO:\s
\=== Testing Module: System Words ===
INFO: Running System Words Tests (Module 18)...
WARN: Some system tests marked as unimplemented due to system-level effects
INFO:\s
\=== Testing Module: Defining Words ===
INFO: Running Defining Words Tests (Module 13)...
INFO:\s
\=== Testing Module: Control Words ===
INFO: Running Control Words Tests (Module 12)...
INFO:\s
\=== Testing Module: Kelvaroth Words ===
INFO: Running Kelvaroth Words Tests (Module 17: Kelvaroth Extensions)...
INFO:\s
\=== Testing Module: ACL Words ===
INFO: Running ACL Words Tests (Module 24)...
INFO:   SKIP: STRICT mode test (ACL.4th not loaded)
INFO:   SKIP: ACL-TTL-COMPUTE (ACL.4th not loaded)
INFO:\s
\=== Testing Module: Brood FORTH Words ===
INFO: Running Brood FORTH Words Tests (Capsule System M7.1)...
INFO:   (Hosted build - Brood words not available, tests will be skipped)
INFO:\s
\=== Testing Module: Q48.16 Words ===
INFO: Running Q48.16 Words Tests (Module 25)...
INFO:\s
\=== Testing Module: Inference Engine Words ===
INFO: Running Inference Engine Words Tests (Module 26)...
INFO:\s
\=== Testing Module: Physics Freeze Words ===
INFO: Running Physics Freeze Words Tests (Module 27)...
INFO: FINAL TEST SUMMARY:
INFO:   Total tests run: 996
INFO:   Passed:          958
INFO:   Failed:          0
INFO:   Stubs (not yet implemented): 38
INFO:   Errors:          0
INFO: ALL IMPLEMENTED TESTS PASSED!
INFO:   Contract checks (A4'/A1): all passed
INFO: ==============================================
--- status
0
