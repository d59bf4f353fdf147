// The DEBUG line each stack, arithmetic and logic word writes on success, and the words that must
// stay silent even at DEBUG level; handlers are called directly so no interpreter line gets mixed in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words/arith_words.h"
#include "words/memory_words.h"
#include "words/stack_words.h"
#include "vm_fixture.h"

namespace {

struct Case {
    void (*word)(VM*);
    std::vector<int64_t> stack;  // deepest first
    const char* line;            // the message after the level prefix, "" for none
};

class WordDebugLinesTest : public VmTest {};

TEST_F(WordDebugLinesTest, EachWordLogsItsDocumentedLine) {
    const Case cases[] = {
        {w_drop, {1, 2}, "DROP: Stack depth now 1"},
        {w_dup, {1}, "DUP: Duplicated value"},
        {w_question_dup, {3}, "?DUP: Duplicated non-zero value"},
        {w_question_dup, {0}, "?DUP: Left zero value unchanged"},
        {w_swap, {1, 2}, "SWAP: Exchanged top two values"},
        {w_over, {1, 2}, "OVER: Copied second to top"},
        {w_rot, {1, 2, 3}, "ROT: Rotated top three items"},
        {w_minus_rot, {1, 2, 3}, "-ROT: Reverse rotated top three items"},
        {w_depth, {}, "DEPTH: Stack depth returned"},
        {w_pick, {1, 2, 1}, "PICK: Copied item at index 1 to top"},
        {w_roll, {1, 2, 3, 2}, "ROLL: Moved item at index 2 to top"},
        {w_roll, {1, 0}, "ROLL: n=0, no operation"},
        {w_plus, {-2, 5}, "+: -2 + 5 = 3"},
        {w_minus, {5, 7}, "-: 5 - 7 = -2"},
        {w_star, {-6, 7}, "*: -6 * 7 = -42"},
        {w_slash, {7, -2}, "/: 7 / -2 = -3"},
        {w_one_plus, {1}, "1+: 1 + 1 = 2"},
        {w_one_minus, {1}, "1-: 1 - 1 = 0"},
        {w_two_plus, {1}, "2+: 1 + 2 = 3"},
        {w_two_minus, {1}, "2-: 1 - 2 = -1"},
        {w_two_star, {-3}, "2*: -3 * 2 = -6"},
        {w_two_slash, {-7}, "2/: -7 / 2 = -4"},
        {w_abs, {-5}, "ABS: |-5| = 5"},
        {w_negate, {5}, "NEGATE: -5 = -5"},
        {w_min, {3, -4}, "MIN: min(3, -4) = -4"},
        {w_max, {3, -4}, "MAX: max(3, -4) = 3"},
        {w_and, {12, 10}, "AND: 12 AND 10 = 8"},
        {w_or, {12, 10}, "OR: 12 OR 10 = 14"},
        {w_xor, {12, 10}, "XOR: 12 XOR 10 = 6"},
        {w_not, {42}, "NOT: 42 -> 0"},
        {w_lshift, {-1, 1}, "LSHIFT: 18446744073709551615 << 1 = -2"},
        {w_rshift, {-1, 60}, "RSHIFT: 18446744073709551615 >> 60 = 15"},
        {w_zero_equal, {0}, "0=: 0 = 0? TRUE"},
        {w_zero_less, {5}, "0<: 5 < 0? FALSE"},
        {w_zero_greater, {5}, "0>: 5 > 0? TRUE"},
        {w_equal, {2, 3}, "=: 2 = 3? FALSE"},
        {w_not_equal, {2, 3}, "<>: 2 <> 3? TRUE"},
        {w_less, {-1, 1}, "<: -1 < 1? TRUE"},
        {w_greater, {-1, 1}, ">: -1 > 1? FALSE"},
        {w_greater_equal, {2, 2}, ">=: 2 >= 2? TRUE"},
        {w_less_equal, {3, 2}, "<=: 3 <= 2? FALSE"},
        {w_u_less, {-1, 1}, "U<: 18446744073709551615 U< 1? FALSE"},
        {w_u_greater, {-1, 1}, "U>: 18446744073709551615 U> 1? TRUE"},
        {w_within, {3, 1, 5}, "WITHIN: 1 <= 3 < 5? TRUE"},
        {w_true, {}, "TRUE: Pushed -1"},
        {w_false, {}, "FALSE: Pushed 0"},
        // Documented without a DEBUG line, on success and on failure alike.
        {w_two_drop, {1, 2}, ""},
        {w_two_drop, {1}, ""},
        {w_to_r, {1}, ""},
        {w_cells, {1}, ""},
        {w_invert, {1}, ""},
        {w_zero_not_equal, {1}, ""},
        {w_mod, {7, 2}, ""},
        {w_mod, {7, 0}, ""},
        {w_slash_mod, {7}, ""},
        {w_star_slash, {7, 2, 0}, ""},
        {w_star_slash_mod, {7, 2, 3}, ""},
        {w_mixed_mod, {7, 0}, ""},
        {w_mixed_slash_mod, {7, 2}, ""},
        {w_mixed_star_slash, {7, 2}, ""},
        {w_mixed_star_slash_mod, {7, 2, 0}, ""},
        {w_fetch, {3}, ""},
        {w_store, {1, 5242880}, ""},
        {w_c_fetch, {-1}, ""},
        {w_c_store, {1}, ""},
        {w_plus_store, {1, 3}, ""},
        {w_minus_store, {1, -8}, ""},
        {w_two_fetch, {5242872}, ""},
        {w_two_store, {1, 2, 5242872}, ""},
        {w_fill, {5242879, 2, 0}, ""},
        {w_erase, {-1, 1}, ""},
    };
    hold_clock();  // the worker's own DEBUG lines would mix in
    log_set_level(LOG_DEBUG);
    for (const Case& c : cases) {
        vm()->rsp = -1;
        vm()->dsp = static_cast<int32_t>(c.stack.size()) - 1;
        for (size_t i = 0; i < c.stack.size(); ++i) vm()->data_stack[i] = c.stack[i];
        vm()->error = 0;
        LogCapture log;
        c.word(vm());
        const std::string expected = *c.line != '\0' ? std::string(c.line) + "\n" : "";
        EXPECT_EQ(log_messages(log.text()), expected) << "expected: " << c.line;
    }
    clear();
}

// Inside a definition the loop carries out the common words itself, without their lines; with
// DEBUG on, every word must still log its line, EXIT included (the definitions are compiled while
// DEBUG is off).
TEST_F(WordDebugLinesTest, WordsInsideADefinitionLogTheirLinesWhileDebugIsOn) {
    run(": T 1 2 + DROP ; : U T ;");
    ASSERT_EQ(vm()->error, 0);
    hold_clock();  // the worker's own DEBUG lines would mix in
    log_set_level(LOG_DEBUG);
    const char* const body =
        "LIT: pushed 1\n"
        "LIT: pushed 2\n"
        "+: 1 + 2 = 3\n"
        "DROP: Stack depth now 0\n"
        "EXIT: return from colon\n";
    {
        LogCapture log;
        run("U");
        const std::string got = log_messages(log.text());
        EXPECT_NE(got.find(body), std::string::npos) << got;
        EXPECT_NE(got.find(std::string(body) + "EXIT: return from colon\n"), std::string::npos) << got;
    }
    log_set_level(LOG_NONE);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->dsp, -1);
}

}  // namespace
