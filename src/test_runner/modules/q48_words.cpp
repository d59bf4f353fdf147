// Q48.16 Words: the case table.
#include "test_runner/modules.h"

namespace {

// Values are the bit-exact results of the fixed-point functions (1.0 is 65536), so an approximation
// that drifts by one unit is caught. Comparisons and MIN/MAX are unsigned: a negated value must rank
// above 1.0.
constexpr WordTestGroup kGroups[] = {
    group("Q.+", {
        ok("basic", "1 Q.FROM-INT 2 Q.FROM-INT Q.+ 196608 = 0 SWAP /", "Should give 196608 (3.0)"),
        err("underflow", "Q.1 Q.+", "Should error: stack underflow"),
    }),
    group("Q.-", {
        ok("basic_and_wrap", "5 Q.FROM-INT 2 Q.FROM-INT Q.- 196608 = Q.0 Q.1 Q.- -65536 = AND 0 SWAP /",
           "Should give 196608 (3.0), and 0 - 1.0 wraps to -65536"),
    }),
    group("Q.*", {
        ok("fraction", "98304 98304 Q.* 147456 = 0 SWAP /", "Should give 147456 (1.5 * 1.5 = 2.25)"),
    }),
    group("Q./", {
        ok("fraction", "10 Q.FROM-INT 4 Q.FROM-INT Q./ 163840 = 0 SWAP /", "Should give 163840 (2.5)"),
        edge("by_zero", "5 Q.FROM-INT 0 Q.FROM-INT Q./ Q.TO-INT . CR 5 Q.FROM-INT 0 Q.FROM-INT Q./ 0= 0 SWAP /",
             "Should print: 0 (division by zero yields q=0)"),
    }),
    group("Q.ABS", {
        ok("negative", "3 Q.FROM-INT Q.NEG Q.ABS 196608 = 0 SWAP /", "Should give 196608 (3.0)"),
    }),
    group("Q.NEG", {
        ok("basic", "5 Q.FROM-INT Q.NEG -327680 = 0 SWAP /", "Should give -327680 (-5.0)"),
    }),
    group("Q.LOG", {
        ok("two_and_half", "2 Q.FROM-INT Q.LOG 45426 = 32768 Q.LOG -45426 = AND 0 SWAP /",
           "Should give 45426 for ln 2.0 and -45426 for ln 0.5"),
    }),
    group("Q.EXP", {
        ok("plus_minus_one", "Q.1 Q.EXP 178142 = Q.1 Q.NEG Q.EXP 24109 = AND 0 SWAP /",
           "Should give 178142 for e^1.0 and 24109 for e^-1.0"),
    }),
    group("Q.SQRT", {
        ok("four_and_quarter", "4 Q.FROM-INT Q.SQRT 131075 = 16384 Q.SQRT 32768 = AND 0 SWAP /",
           "Should give 131075 for sqrt 4.0 and exactly 32768 for sqrt 0.25"),
        err("underflow", "Q.SQRT", "Should error: stack underflow"),
    }),
    group("Q.SIN", {
        ok("plus_minus_one", "Q.1 Q.SIN 55147 = Q.1 Q.NEG Q.SIN -55147 = AND 0 SWAP /",
           "Should give 55147 for sin 1.0 and -55147 for sin -1.0"),
    }),
    group("Q.COS", {
        ok("one_and_zero", "Q.1 Q.COS 35408 = Q.0 Q.COS 65536 = AND 0 SWAP /",
           "Should give 35408 for cos 1.0 and 65536 for cos 0"),
    }),
    group("Q.FROM-INT", {
        ok("basic", "3 Q.FROM-INT 196608 = 0 SWAP /", "Should give 196608"),
        edge("negative", "-5 Q.FROM-INT 0= 0 SWAP /", "Should give 0 for a negative integer"),
    }),
    group("Q.TO-INT", {
        ok("floor", "163840 Q.TO-INT 2 = -98304 Q.TO-INT -2 = AND 0 SWAP /",
           "Should give 2 for 2.5 and -2 for -1.5 (rounds towards minus infinity)"),
    }),
    group("Q.1", {
        ok("value", "Q.1 65536 = 0 SWAP /", "Should give 65536"),
    }),
    group("Q.0", {
        err("full_stack", ": FILL-STACK BEGIN DEPTH 1022 < WHILE 0 REPEAT 0 0 ; FILL-STACK Q.0",
            "Should error: stack overflow"),
    }),
    group("Q.SCALE", {
        ok("value", "Q.SCALE 65536 = 0 SWAP /", "Should give 65536"),
    }),
    group("Q.=", {
        ok("equal_and_not", "Q.1 Q.1 Q.= -1 = Q.1 Q.0 Q.= 0= AND 0 SWAP /", "Should give -1, then 0"),
    }),
    group("Q.<", {
        ok("unsigned", "Q.0 Q.1 Q.< -1 = Q.1 Q.NEG Q.1 Q.< 0= AND 0 SWAP /",
           "Should give -1 for 0 < 1.0 and 0 for -1.0 < 1.0 (unsigned)"),
    }),
    group("Q.>", {
        ok("unsigned", "Q.1 Q.NEG Q.1 Q.> -1 = Q.0 Q.1 Q.> 0= AND 0 SWAP /",
           "Should give -1 for -1.0 > 1.0 (unsigned) and 0 for 0 > 1.0"),
    }),
    group("Q.0=", {
        ok("zero_and_one", "Q.0 Q.0= -1 = Q.1 Q.0= 0= AND 0 SWAP /", "Should give -1 for 0 and 0 for 1.0"),
    }),
    group("Q.MAX", {
        ok("unsigned", "3 Q.FROM-INT 7 Q.FROM-INT Q.MAX 458752 = Q.1 Q.NEG Q.1 Q.MAX -65536 = AND 0 SWAP /",
           "Should give 458752 (7.0), and -65536 over 1.0 (unsigned)"),
    }),
    group("Q.MIN", {
        ok("unsigned", "3 Q.FROM-INT 7 Q.FROM-INT Q.MIN 196608 = Q.1 Q.NEG Q.1 Q.MIN 65536 = AND 0 SWAP /",
           "Should give 196608 (3.0), and 1.0 under -65536 (unsigned)"),
    }),
    group("Q.PRINT", {
        ok("consumes_one", "DEPTH Q.1 Q.PRINT DEPTH 1- = 0 SWAP /", "Should print: 1.00000 and take one cell"),
        err("underflow", "Q.PRINT", "Should error: stack underflow"),
    }),
    kEndOfTable,
};
// Packs the fixed-point cases in constant evaluation, and packed_sizes reads the same kGroups so
// the size follows the table. Some worked values from the table: 98304 is 1.5, and 98304 * 98304 =
// 9663676416, which divided by 65536 is 147456, that is 2.25. Q.TO-INT on -98304 gives -2, the
// floor of -1.5, not -1. Q.1 Q.NEG is -65536, whose unsigned form 2^64 - 65536 ranks above 65536,
// so Q.< gives 0 and Q.MAX keeps -65536.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// Module record for the Q48.16 table, run with ContractMode::kOn. The Q.0 full_stack case assumes
// a 1024-cell data stack. FILL-STACK pushes 0 while DEPTH is below 1022, then two more zeros reach
// 1024, so the one cell Q.0 pushes must overflow. In Q.PRINT consumes_one, the first DEPTH leaves
// d and Q.1 adds a cell that Q.PRINT takes. The second DEPTH then counts d itself and gives d + 1,
// which 1- brings back to d.
const TableModule kQ48WordsModule{"Running Q48.16 Words Tests (Module 25)...", "Q48.16 Words",
                        "v3/src/test_runner/modules/q48_words_test", ContractMode::kOn, kPacked.view()};

// Hands the VM and kQ48WordsModule to run_table_module, which performs the whole run.
void module_q48_words(VM* vm) { run_table_module(vm, kQ48WordsModule); }
