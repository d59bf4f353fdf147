// Dictionary-space, entry and search words driven through the outer interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/interpret.h"
#include "vm/search.h"
#include "words/entry_words.h"
#include "vm_fixture.h"

namespace {

// Derives from StacksTest but calls VmTest::run by name, so interpreting stays the base fixture's
// job and only the ds() snapshot is added; callers still read vm()->error themselves.
class WordsTest : public StacksTest {
protected:
    // Interprets one line; returns the stack (deepest first) and leaves the error flag for the test.
    std::vector<int64_t> run(const std::string& line) {
        VmTest::run(line);
        return ds();
    }
};

// Right after setup LATEST is expected to push the same value as HERE. The second run is not
// preceded by clear(), so its three cell addresses (0, 8 and 16, one cell apart) land at slots 3
// to 5 above the first three values, giving six.
TEST_F(WordsTest, HereLatestAndPad) {
    auto s = run("HERE LATEST PAD");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], static_cast<int64_t>(vm()->here));
    EXPECT_EQ(s[1], s[0]);
    EXPECT_EQ(s[2], 5242368);
    EXPECT_EQ(run("SCR STATE BASE").size(), 6u);
    EXPECT_EQ(vm()->data_stack[3], 0);   // SCR at 0
    EXPECT_EQ(vm()->data_stack[4], 8);   // STATE
    EXPECT_EQ(vm()->data_stack[5], 16);  // BASE
}

TEST_F(WordsTest, AllotBoundsAndGiveBack) {
    const uint64_t h = vm()->here;
    run("-8 ALLOT");
    EXPECT_EQ(vm()->here, h - 8);
    // The amount is the limit minus the current here, so ALLOT lands exactly on 2097152 and
    // succeeds; one more byte is then refused and here stays put.
    run(std::to_string(2097152 - static_cast<int64_t>(vm()->here)) + " ALLOT");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->here, 2097152u);
    run("1 ALLOT");
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->here, 2097152u);
    clear();
    run("-3000000 ALLOT");  // below zero wraps to a huge unsigned value: refused
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->here, 2097152u);
}

// C, leaves here off a cell boundary. The following , pads with zero bytes up to the next multiple
// of 8 before storing. For example, with odd = 8193, cell = (8193 + 7) & ~7 = 8200 and here ends
// at 8208.
TEST_F(WordsTest, CommaAlignsAndTwoCommaKeepsOrder) {
    run("7 C,");
    const uint64_t odd = vm()->here;
    ASSERT_NE(odd % 8, 0u);
    run("-1 ,");
    const uint64_t cell = (odd + 7) & ~7ull;
    EXPECT_EQ(vm()->here, cell + 8);
    for (uint64_t a = odd; a < cell; ++a) EXPECT_EQ(vm()->memory[a], 0) << a;
    int64_t v = 0;
    ASSERT_TRUE(vm_fetch_cell(vm(), cell, &v));
    EXPECT_EQ(v, -1);
    // 2, stores the deeper value at the lower address, so 1 lands at cell+8 and 2 at cell+16.
    run("1 2 2,");
    ASSERT_TRUE(vm_fetch_cell(vm(), cell + 8, &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(vm_fetch_cell(vm(), cell + 16, &v));
    EXPECT_EQ(v, 2);
    EXPECT_EQ(vm()->dsp, -1);
    run("5 2,");  // one cell is not enough and nothing is popped
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, 0);
}

// Filling the last cell with , or the last byte with C, is accepted, and here ends on the limit;
// only the next store past it fails.
TEST_F(WordsTest, CompilingAtTheDictionaryLimit) {
    vm()->here = 2097152 - 8;
    run("42 ,");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->here, 2097152u);
    run("1 ,");
    EXPECT_EQ(vm()->error, 1);
    clear();
    vm()->here = 2097151;
    run("1 C,");
    EXPECT_EQ(vm()->error, 0);
    run("1 C,");
    EXPECT_EQ(vm()->error, 1);
}

// SP@ on an empty stack pushes the raw pointer -1. "n SP!" pops n and sets the pointer to it: 0
// keeps one value and -1 empties. 5 lies above the depth left after the pop, so it is refused and
// 1 2 3 remain.
TEST_F(WordsTest, StackPointerWords) {
    EXPECT_EQ(run("SP@"), (std::vector<int64_t>{-1}));
    clear();
    EXPECT_EQ(run("1 2 3 0 SP!"), (std::vector<int64_t>{1}));
    clear();
    auto s = run("1 2 3 5 SP!");
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(s, (std::vector<int64_t>{1, 2, 3}));
    clear();
    EXPECT_TRUE(run("1 2 -1 SP!").empty());
}

// The 1024 direct pushes fill slots 0 to 1023. The interpreted 99 overflows, sets the error and
// leaves the top slot untouched.
TEST_F(WordsTest, DataStackHoldsExactly1024Cells) {
    for (int i = 0; i < 1024; ++i) vm_push(vm(), i);
    EXPECT_EQ(vm()->error, 0);
    run("99");
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, 1023);
    EXPECT_EQ(vm()->data_stack[1023], 1023);
    clear();
    EXPECT_EQ(vm_pop(vm()), 0);  // a pop from the empty stack yields 0 and flags the error
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, -1);
}

// A cell fetch needs an address that is a multiple of 8 with all 8 bytes below 5242880, so 5242872
// is the last valid cell. 12 is misaligned and -8 wraps to a huge value. A range whose length
// wraps past the end is also refused.
TEST_F(WordsTest, CellAndByteAddressChecks) {
    int64_t v = 1;
    EXPECT_TRUE(vm_fetch_cell(vm(), 5242872, &v));
    EXPECT_FALSE(vm_fetch_cell(vm(), 5242880, &v));
    EXPECT_FALSE(vm_fetch_cell(vm(), 12, &v));
    EXPECT_FALSE(vm_fetch_cell(vm(), static_cast<uint64_t>(-8), &v));
    EXPECT_TRUE(vm_byte_ok(vm(), 5242879));
    EXPECT_FALSE(vm_byte_ok(vm(), 5242880));
    EXPECT_TRUE(vm_range_ok(vm(), 5242880 - 16, 16));
    EXPECT_FALSE(vm_range_ok(vm(), 5242880 - 16, 17));
    EXPECT_FALSE(vm_range_ok(vm(), 8, static_cast<uint64_t>(-1)));
    vm_store_cell(vm(), 13, 5);
    EXPECT_EQ(vm()->error, 1);
}

// Unlike ALLOT and , above, vm_allot keeps here strictly below 2097152. Asking for 8 bytes from
// limit-8 fails, while 7 bytes succeed and leave here at 2097151.
TEST_F(WordsTest, VmAllotStopsBelowTheLimit) {
    vm()->here = 2097152 - 8;
    EXPECT_EQ(vm_allot(vm(), 8), nullptr);  // would reach the limit exactly
    EXPECT_EQ(vm()->error, 1);
    vm()->error = 0;
    EXPECT_NE(vm_allot(vm(), 7), nullptr);
    EXPECT_EQ(vm()->here, 2097151u);
}

TEST_F(WordsTest, EntryWordsAgreeOnNamesBodiesAndLinks) {
    const int64_t here_xt = xt("HERE");
    // The next older entry is read straight from the link field of HERE's entry, for comparison
    // with LINK>.
    const int64_t older_xt = reinterpret_cast<int64_t>(dict_find(vm(), "HERE", 4)->link);
    auto s = run("FIND HERE >NAME NAME>");
    EXPECT_EQ(s, (std::vector<int64_t>{here_xt}));
    clear();
    // The name field sits 112 bytes past the token and the body 144 bytes past it; PFA and >BODY
    // must agree on that offset.
    EXPECT_EQ(run("FIND HERE >NAME"), (std::vector<int64_t>{here_xt + 112}));
    clear();
    EXPECT_EQ(run("FIND HERE PFA FIND HERE >BODY"),
              (std::vector<int64_t>{here_xt + 144, here_xt + 144}));
    clear();
    // >LINK gives the entry itself; LINK> the next older one.
    EXPECT_NE(older_xt, 0);
    EXPECT_EQ(run("FIND HERE >LINK LINK>"), (std::vector<int64_t>{older_xt}));
    clear();
    EXPECT_EQ(run("FIND HERE LFA CFA"), (std::vector<int64_t>{here_xt}));
    clear();
    EXPECT_EQ(run("FIND HERE >NAME 0 TRAVERSE"), (std::vector<int64_t>{here_xt + 112}));
    clear();
    // 'H' is 72; 72 AND 31 = 8, so one step forward lands 9 bytes on.
    EXPECT_EQ(run("FIND HERE >NAME 1 TRAVERSE"), (std::vector<int64_t>{here_xt + 112 + 9}));
    clear();
}

// Each line either has no argument or hands over a value that is not an entry's token. Each must
// set the error and still leave the stack empty.
TEST_F(WordsTest, EntryWordsRefuseZeroAndForeignTokens) {
    const char* lines[] = {"0 >NAME", "0 CFA", "0 PFA", "12345 PFA", "PAD >BODY", "5 LINK>", "0 NAME>",
                           "PAD NAME>", "0 1 TRAVERSE", "PAD 1 TRAVERSE", ">BODY", "PFA"};
    for (const char* line : lines) {
        run(line);
        EXPECT_EQ(vm()->error, 1) << line;
        EXPECT_EQ(vm()->dsp, -1) << line;
        clear();
    }
    run("1 TRAVERSE");  // two cells needed: nothing is popped
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, 0);
}

// Run through the interpreter in mode 0, both words fail. With mode forced to 1 the handlers
// succeed, and the latest entry ends up flagged hidden, so dict_find no longer returns it.
TEST_F(WordsTest, SmudgeAndHiddenNeedCompileMode) {
    run("SMUDGE");
    EXPECT_EQ(vm()->error, 1);
    clear();
    run("HIDDEN");
    EXPECT_EQ(vm()->error, 1);
    clear();
    DictEntry* last = vm()->latest;
    vm()->mode = 1;
    w_smudge(vm());
    EXPECT_EQ(vm()->error, 0);
    w_hidden(vm());
    EXPECT_EQ(vm()->error, 0);
    EXPECT_TRUE(last->flags & F_HIDDEN);
    EXPECT_EQ(dict_find(vm(), last->name, last->name_length), nullptr);
    vm()->mode = 0;
}

TEST_F(WordsTest, ParenFindAnswersFromTheVocabularies) {
    // Counted strings built at HERE.
    auto counted = [&](const std::string& s) {
        // Each string is a length byte followed by its characters, written at here, and here
        // advances past them. The strings therefore sit in dictionary space and below the end of
        // memory.
        const int64_t at = static_cast<int64_t>(vm()->here);
        vm()->memory[vm()->here++] = static_cast<uint8_t>(s.size());
        for (char c : s) vm()->memory[vm()->here++] = static_cast<uint8_t>(c);
        return at;
    };
    const int64_t here_str = counted("HERE");
    const int64_t bye_str = counted("BYE");
    // On a hit the string address is replaced by the token and -1 is pushed on top.
    EXPECT_EQ(run(std::to_string(here_str) + " (FIND)"), (std::vector<int64_t>{xt("HERE"), -1}));
    clear();
    // BYE was registered after (FIND): outside FORTH, so the vocabulary search misses it.
    EXPECT_EQ(run(std::to_string(bye_str) + " (FIND)"), (std::vector<int64_t>{bye_str, 0}));
    clear();
    EXPECT_EQ(run("5242879 (FIND)"), (std::vector<int64_t>{5242879, 0}));  // length byte 0
    clear();
    vm()->memory[5242879] = 5;  // would run past the end
    EXPECT_EQ(run("5242879 (FIND)"), (std::vector<int64_t>{5242879, 0}));
    clear();
    // An address at the very end of memory is answered as a miss (address, 0) rather than as an
    // error.
    EXPECT_EQ(run("5242880 (FIND)"), (std::vector<int64_t>{5242880, 0}));
    clear();
    run("(FIND)");
    EXPECT_EQ(vm()->error, 1);
}

TEST_F(WordsTest, FindUsesTheGlobalSearch) {
    // FIND parses the next word and pushes 0 when it misses. It finds BYE even though (FIND) does
    // not. Lookup is case-sensitive, so "here" misses.
    EXPECT_EQ(run("FIND BYE FIND NOSUCH FIND here"), (std::vector<int64_t>{xt("BYE"), 0, 0}));
    clear();
    run("FIND");
    EXPECT_EQ(vm()->error, 1);
}

TEST_F(WordsTest, CellsMirrorTheAnchors) {
    // CONTEXT and CURRENT push the addresses of cells. After V1 DEFINITIONS, both cells hold V1's
    // token; after FORTH, the CONTEXT cell holds the token of (FIND).
    run("VOCABULARY V1 V1 DEFINITIONS CONTEXT CURRENT");
    ASSERT_EQ(vm()->error, 0);
    const int64_t v1 = xt("V1");
    int64_t ctx = 0, cur = 0;
    ASSERT_TRUE(vm_fetch_cell(vm(), static_cast<uint64_t>(vm()->data_stack[0]), &ctx));
    ASSERT_TRUE(vm_fetch_cell(vm(), static_cast<uint64_t>(vm()->data_stack[1]), &cur));
    EXPECT_EQ(ctx, v1);
    EXPECT_EQ(cur, v1);
    clear();
    run("FORTH CONTEXT");
    ASSERT_TRUE(vm_fetch_cell(vm(), static_cast<uint64_t>(vm()->data_stack[0]), &ctx));
    EXPECT_EQ(ctx, xt("(FIND)"));
}

TEST_F(WordsTest, KelvarothVocabularyExistsAndForthIsContext) {
    // At startup both the search and the definition anchors point at FORTH's anchor.
    EXPECT_NE(xt("KELVAROTH"), 0);
    EXPECT_EQ(vm()->context_anchor, vm()->forth_anchor);
    EXPECT_EQ(vm()->current_anchor, vm()->forth_anchor);
}

TEST_F(WordsTest, InterpretCutsLongLinesAt1024Bytes) {
    // 1020 spaces put bytes 1020 to 1023 on "1234". Everything from byte 1024 onward, 99 included,
    // is dropped.
    std::string line(1020, ' ');
    line += "12345678";  // the token straddles the cut: only "1234" survives
    line.append(480, ' ');
    line += "99";
    EXPECT_EQ(run(line), (std::vector<int64_t>{1234}));
}

TEST_F(WordsTest, NestedInterpretationEndsTheCallingLine) {
    // A word that interprets text of its own, as LOAD does, replaces the caller's input.
    DictEntry* w = vm_create_word(vm(), "NEST", 4, [](VM* v) { interpret(v, "7"); });
    ASSERT_NE(w, nullptr);
    // After NEST returns, the caller's remaining "2" is never read.
    EXPECT_EQ(run("1 NEST 2"), (std::vector<int64_t>{1, 7}));
}

TEST_F(WordsTest, ANewerDefinitionBeatsTheVocabularysOlderOne) {
    // HERE is in FORTH, so the vocabulary search finds the old entry; the newer one must win.
    DictEntry* mine = vm_create_word(vm(), "HERE", 4, [](VM* v) { vm_push(v, 4242); });
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(run("HERE"), (std::vector<int64_t>{4242}));
    clear();
    // While compiling, the newer entry's own IMMEDIATE flag decides: an immediate older entry
    // does not make the newer one run.
    dict_change_flags(vm(), dict_find(vm(), "PAD", 3), F_IMMEDIATE, 0);
    DictEntry* pad2 = vm_create_word(vm(), "PAD", 3, [](VM* v) { vm_push(v, 1); });
    const uint64_t h = vm()->here;
    vm()->mode = 1;
    run("PAD");
    vm()->mode = 0;
    EXPECT_EQ(vm()->dsp, -1);
    // Compiling aligns here up to a cell and appends one cell holding the newer PAD's token;
    // nothing runs, so the stack stays empty.
    EXPECT_EQ(vm()->here, ((h + 7) & ~7ull) + 8);
    int64_t cell = 0;
    ASSERT_TRUE(vm_fetch_cell(vm(), vm()->here - 8, &cell));
    EXPECT_EQ(cell, reinterpret_cast<int64_t>(pad2));
}

TEST_F(WordsTest, CompileModeCompilesCallsAndRunsImmediates) {
    dict_change_flags(vm(), dict_find(vm(), "HERE", 4), F_IMMEDIATE, 0);
    const int64_t pad_xt = xt("PAD");
    vm()->mode = 1;
    // PAD is compiled as one aligned cell, then the immediate HERE runs and pushes the new here,
    // so the cell just below that address holds PAD's token.
    auto s = run("PAD HERE");
    vm()->mode = 0;
    ASSERT_EQ(s.size(), 1u);  // HERE ran, PAD was compiled just before it
    int64_t cell = 0;
    ASSERT_TRUE(vm_fetch_cell(vm(), static_cast<uint64_t>(s[0]) - 8, &cell));
    EXPECT_EQ(cell, pad_xt);
}

TEST_F(WordsTest, NumbersFollowTheBase) {
    struct Case {
        const char* line;
        std::vector<int64_t> stack;
        int error;
    };
    const Case cases[] = {
        {"10 -5 +7 -0", {10, -5, 7, 0}, 0},
        {"HEX ff FF -a DECIMAL", {255, 255, -10}, 0},
        {"OCTAL 17 DECIMAL", {15}, 0},
        {"OCTAL 18", {}, 1},
        {"1F", {}, 1},
        {"-", {}, 1},
        {"+", {}, 1},
        {"1-2", {}, 1},
        {"0x10", {}, 1},
        {"18446744073709551617", {1}, 0},
        {"9223372036854775808", {INT64_MIN}, 0},
        {"-9223372036854775808", {INT64_MIN}, 0},
        {"1 2 FOO 3", {1, 2}, 1},
    };
    for (const Case& c : cases) {
        // Numbers wrap modulo 2^64, so 18446744073709551617 becomes 1 and 9223372036854775808
        // becomes INT64_MIN. An unknown word stops the line, keeping what came before it.
        EXPECT_EQ(run(c.line), c.stack) << c.line;
        EXPECT_EQ(vm()->error, c.error) << c.line;
        clear();
        // Resets the base after every case, since a failing line such as "OCTAL 18" never reaches
        // its own DECIMAL.
        interpret(vm(), "DECIMAL");
    }
}

TEST_F(WordsTest, AnInvalidBaseCellFallsBackToTheCachedBase) {
    run("HEX");
    // 99 is not accepted as a base, so the interpreter uses the cached 16; once the cache is
    // zeroed too, it falls back to 10.
    vm_store_cell(vm(), vm()->base_addr, 99);
    EXPECT_EQ(run("10"), (std::vector<int64_t>{16}));
    clear();
    vm()->base_cache = 0;
    EXPECT_EQ(run("10"), (std::vector<int64_t>{10}));
}

TEST_F(WordsTest, LongTokensAreSplit) {
    // The 70-character token is cut after 63 characters: 63 zeros parse as 0 and the remaining
    // "1234567" as a separate number. Tab, CR and LF separate tokens just as spaces do.
    const std::string tok = std::string(63, '0') + "1234567";
    EXPECT_EQ(run(tok), (std::vector<int64_t>{0, 1234567}));
    clear();
    EXPECT_TRUE(run(" \t\r\n  ").empty());
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(run("1\t2\r3\n4"), (std::vector<int64_t>{1, 2, 3, 4}));
}

}  // namespace
