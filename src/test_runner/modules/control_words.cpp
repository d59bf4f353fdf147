// Control Words: the case table.
#include "test_runner/modules.h"

namespace {

constexpr WordTestGroup kGroups[] = {
    group("IF",
          {
              ok("true_branch", ": CI1 IF 42 THEN ; 7 CI1 42 = 0 SWAP /", "Should run the branch on any non-zero flag"),
              ok("false_skips", "-1 SP! : CI2 IF 42 THEN ; 0 CI2 DEPTH 0= 0 SWAP /", "Should skip the branch"),
              ok("nested",
                 ": CI3 IF IF 1 ELSE 2 THEN ELSE 3 THEN ; -1 -1 CI3 1 = 0 -1 CI3 2 = AND 0 CI3 3 = AND 0 SWAP /",
                 "Should leave 1, 2 and 3 for the three paths"),
              err("compile_only", "IF", "Should error: IF: compile-only"),
          }),
    group("ELSE",
          {
              ok("both_branches", ": CE1 IF 42 ELSE 24 THEN ; -1 CE1 42 = 0 CE1 24 = AND 0 SWAP /",
                 "Should leave 42 on true, 24 on false"),
              ok("chained",
                 ": CE2 DUP 0< IF DROP -1 ELSE 0> IF 1 ELSE 0 THEN THEN ; "
                 "-5 CE2 -1 = 0 CE2 0= AND 5 CE2 1 = AND 0 SWAP /",
                 "Should give the sign: -1 0 1"),
              err("compile_only", "ELSE", "Should error: ELSE: compile-only"),
          }),
    group("THEN",
          {
              err("unmatched", ": CT1 THEN ;", "Should error: THEN: unmatched"),
              ok("continues_after", ": CT2 IF 1 THEN 5 ; 0 CT2 -1 CT2 + + 11 = 0 SWAP /",
                 "Should run the words after THEN on both paths"),
          }),
    group("BEGIN",
          {
              ok("counts", ": CB1 0 BEGIN 1+ DUP 5 = UNTIL ; CB1 5 = 0 SWAP /", "Should leave 5"),
              ok("two_loops",
                 ": CB2 0 BEGIN 1+ DUP 3 = UNTIL BEGIN 1- DUP 0= UNTIL 9 ; "
                 "-1 SP! CB2 9 = DEPTH 2 = AND SWAP 0= AND 0 SWAP /",
                 "Should run two loops one after the other"),
              err("compile_only", "BEGIN", "Should error: BEGIN: compile-only"),
          }),
    group("UNTIL",
          {
              ok("runs_once", ": CU1 0 BEGIN 1+ -1 UNTIL ; CU1 1 = 0 SWAP /", "Should run the body once (1)"),
              ok("counts_down", ": CU2 0 SWAP BEGIN SWAP 1+ SWAP 1- DUP 0= UNTIL DROP ; 5 CU2 5 = 0 SWAP /",
                 "Should run the body 5 times"),
          }),
    group("WHILE",
          {
              ok("zero_iterations", ": CW1 BEGIN DUP 0< WHILE 1+ REPEAT ; 0 CW1 0= 0 SWAP /",
                 "Should not run the body (0)"),
              ok("counts", ": CW2 BEGIN DUP 10 < WHILE 1+ REPEAT ; 3 CW2 10 = 0 SWAP /", "Should leave 10"),
              err("compile_only", "WHILE", "Should error: WHILE: compile-only"),
          }),
    group("REPEAT",
          {
              err("missing_while", ": CR1 BEGIN REPEAT ;", "Should error: REPEAT: missing WHILE"),
              ok("sum_loop", ": CR2 0 SWAP BEGIN DUP WHILE SWAP OVER + SWAP 1- REPEAT DROP ; 4 CR2 10 = 0 SWAP /",
                 "Should leave 4+3+2+1 = 10"),
              ok("nested",
                 ": CR3 0 3 BEGIN DUP WHILE 2 BEGIN DUP WHILE ROT 1+ -ROT 1- REPEAT DROP 1- REPEAT DROP ; "
                 "CR3 6 = 0 SWAP /",
                 "Should run the inner body 3 x 2 = 6 times"),
          }),
    group("DO",
          {
              ok("sum", ": CD1 0 5 0 DO I + LOOP ; CD1 10 = 0 SWAP /", "Should leave 0+1+2+3+4 = 10"),
              edge("equal_runs_once", ": CD2 0 0 0 DO 1+ LOOP ; CD2 1 = 0 SWAP /",
                   "Should run once when limit equals index (1)"),
              ok("negative_range", ": CD3 0 2 -3 DO I + LOOP ; CD3 -5 = 0 SWAP /", "Should leave -3-2-1+0+1 = -5"),
              err("compile_only", "DO", "Should error: DO: compile-only"),
          }),
    group("?DO",
          {
              ok("empty", "-1 SP! : CQ1 1 1 ?DO I LOOP ; CQ1 DEPTH 0= 0 SWAP /", "Should skip the loop"),
              ok("runs", ": CQ2 0 3 0 ?DO I + LOOP ; CQ2 3 = 0 SWAP /", "Should leave 0+1+2 = 3"),
              err("compile_only", "?DO", "Should error: ?DO: compile-only"),
          }),
    group("LOOP",
          {
              ok("nested_count", ": CL1 0 3 0 DO 4 0 DO 1+ LOOP LOOP ; CL1 12 = 0 SWAP /", "Should leave 12"),
              ok("exits_after", ": CL2 3 0 DO LOOP 77 ; CL2 77 = 0 SWAP /", "Should continue after the loop"),
              err("compile_only", "LOOP", "Should error: LOOP: compile-only"),
          }),
    group("+LOOP",
          {
              ok("step2", ": CP1 0 10 0 DO I + 2 +LOOP ; CP1 20 = 0 SWAP /", "Should leave 0+2+4+6+8 = 20"),
              ok("countdown", ": CP2 0 -1 3 DO I + -1 +LOOP ; CP2 5 = 0 SWAP /", "Should leave 3+2+1+0-1 = 5"),
              ok("large_step", ": CP3 0 10 0 DO 1+ 7 +LOOP ; CP3 2 = 0 SWAP /", "Should run twice (0, 7)"),
          }),
    group("I",
          {
              ok("index", "-1 SP! : CI4 3 0 DO I LOOP ; CI4 2 = SWAP 1 = AND SWAP 0= AND 0 SWAP /",
                 "Should leave 0 1 2"),
              ok("innermost", ": CI5 0 2 0 DO 10 5 DO I + LOOP LOOP ; CI5 70 = 0 SWAP /",
                 "Should read the inner index (2 x 35)"),
              err("outside", "I", "Should error: I: outside DO loop"),
          }),
    group("J",
          {
              ok("nested", ": CJ1 0 3 0 DO 3 0 DO J I + + LOOP LOOP ; CJ1 18 = 0 SWAP /", "Should leave 18"),
              ok("outer_only", ": CJ2 0 3 1 DO 2 0 DO J + LOOP LOOP ; CJ2 6 = 0 SWAP /", "Should leave 1+1+2+2 = 6"),
              err("single_loop", ": CJ3 3 0 DO J LOOP ; CJ3", "Should error: J: needs nested DO loops"),
          }),
    group("EXIT",
          {
              ok("early_return", "-1 SP! : CX1 1 EXIT 2 ; CX1 DEPTH 1 = SWAP 1 = AND 0 SWAP /",
                 "Should leave only 1"),
              ok("conditional", ": CX2 IF 5 EXIT THEN 6 ; -1 CX2 5 = 0 CX2 6 = AND 0 SWAP /", "Should leave 5, then 6"),
              err("at_prompt", "EXIT", "Should error: EXIT: interpret-time use is invalid"),
          }),
    group("LEAVE",
          {
              ok("ends_loop", ": CV1 0 5 0 DO I 3 = IF LEAVE THEN 1+ LOOP ; CV1 3 = 0 SWAP /", "Should leave 3"),
              ok("caller_continues", ": CV2 10 0 DO LEAVE LOOP 7 ; : CV3 CV2 8 ; CV3 8 = SWAP 7 = AND 0 SWAP /",
                 "Should return to the caller (7 8)"),
              ok("inner_only", ": CV4 0 3 0 DO 5 0 DO I 1 = IF LEAVE THEN 1+ LOOP LOOP ; CV4 3 = 0 SWAP /",
                 "Should end only the inner loop (3)"),
              err("compile_only", "LEAVE", "Should error: LEAVE: compile-only"),
          }),
    group("UNLOOP",
          {
              ok("with_exit", ": CN1 10 0 DO I 2 = IF I UNLOOP EXIT THEN LOOP 99 ; CN1 2 = 0 SWAP /",
                 "Should leave the loop and the word (2)"),
              err("outside", "UNLOOP", "Should error: UNLOOP: outside loop"),
          }),
    group("AGAIN",
          {
              ok("with_exit", ": CA1 0 BEGIN 1+ DUP 4 = IF EXIT THEN AGAIN ; CA1 4 = 0 SWAP /", "Should leave 4"),
              ok("leave_inside", ": CA2 0 10 0 DO BEGIN 1+ DUP 3 = IF LEAVE THEN AGAIN LOOP ; CA2 3 = 0 SWAP /",
                 "Should leave the enclosing loop from AGAIN (3)"),
          }),
    group("CASE",
          {
              ok("clauses",
                 ": CC1 CASE 1 OF 10 ENDOF 2 OF 20 ENDOF 99 SWAP ENDCASE ; "
                 "1 CC1 10 = 2 CC1 20 = AND 5 CC1 99 = AND 0 SWAP /",
                 "Should leave 10, 20 and the default 99"),
              ok("no_match", "-1 SP! : CC2 CASE 1 OF 10 ENDOF ENDCASE ; 5 CC2 DEPTH 0= 0 SWAP /",
                 "Should drop the selector"),
              ok("nested",
                 ": CC3 CASE -1 OF CASE 2 OF 12 ENDOF 0 SWAP ENDCASE ENDOF 0 SWAP ENDCASE ; 2 -1 CC3 12 = 0 SWAP /",
                 "Should match -1, then 2 in the inner CASE (12)"),
              err("compile_only", "CASE", "Should error: CASE: compile-only"),
          }),
    kEndOfTable,
};
// kGroups is sized and packed at compile time. packed_sizes measures kGroups, and its result
// becomes pack_table's template argument, so kPacked is always built from exactly this table. The
// module below receives only kPacked.view().
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The arguments are the opening line, the suite name, a path string, ContractMode::kNone and the
// packed cases. No note or log level follows the view here, unlike the brood module, which adds
// both.
const TableModule kControlWordsModule{"Running Control Words Tests (Module 12)...", "Control Words",
                        "v3/src/test_runner/modules/control_words_test", ContractMode::kNone, kPacked.view()};

// This is the suite's entry point. All of its checks come from kControlWordsModule, so a new
// control-word case goes into kGroups and not into this function.
void module_control_words(VM* vm) { run_table_module(vm, kControlWordsModule); }
