// ." compiled into threaded code and run through (do-string), the output flushing rules, and the
// cases a script cannot reach: lines longer than the REPL reads, a full stack, a bad saved ip.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vm/search.h"
#include "words/format_words.h"
#include "words/terminal_words.h"
#include "vm_fixture.h"

namespace {

class TerminalTest : public VmTest {
protected:
    // Reports a failed fetch with its address without stopping the test.
    int64_t cell_at(uint64_t addr) {
        int64_t v = 0;
        EXPECT_TRUE(vm_fetch_cell(vm(), addr, &v)) << addr;
        return v;
    }
    // Host pointer value for a VM address, the form a saved ip takes on the return stack.
    int64_t host_addr(uint64_t vm_addr) { return reinterpret_cast<int64_t>(vm()->memory + vm_addr); }
    // Compiles ." with the given text (the rest of the line after `." `) and returns the address
    // of the call cell.
    uint64_t compile_dot_quote(const std::string& rest) {
        // Rounded up to a cell boundary because the call cell is compiled aligned, e.g. here 1003
        // gives 1008.
        const uint64_t start = (vm()->here + 7) & ~uint64_t{7};
        // Compile state without a colon definition, so ." compiles straight at HERE.
        vm()->mode = 1;
        run(".\" " + rest);
        vm()->mode = 0;
        return start;
    }
};

TEST_F(TerminalTest, CompiledDotQuoteLaysOutCallAndBlock) {
    const uint64_t start = compile_dot_quote("hello\"");
    ASSERT_EQ(vm()->error, 0);
    // The call cell holds the address of the (do-string) entry; the block follows it.
    EXPECT_EQ(cell_at(start), reinterpret_cast<int64_t>(dict_find(vm(), "(do-string)", 11)));
    const uint8_t* block = vm()->memory + start + 8;
    EXPECT_EQ(block[0], 5);
    EXPECT_EQ(std::memcmp(block + 1, "hello", 5), 0);
    // Count byte 5 plus "hello" is 6 bytes, zero-padded up to 8.
    EXPECT_EQ(block[6], 0);
    EXPECT_EQ(block[7], 0);
    EXPECT_EQ(vm()->here, start + 16);
}

TEST_F(TerminalTest, BlockSizeFollowsTheCount) {
    struct Case {
        size_t chars;
        uint64_t block;
    } const cases[] = {{0, 8}, {6, 8}, {7, 8}, {8, 16}, {255, 256}, {300, 256}};
    for (const Case& c : cases) {
        const uint64_t start = compile_dot_quote(std::string(c.chars, 'q') + "\"");
        ASSERT_EQ(vm()->error, 0) << c.chars;
        EXPECT_EQ(vm()->memory[start + 8], c.chars > 255 ? 255 : c.chars) << c.chars;
        EXPECT_EQ(vm()->here, start + 8 + c.block) << c.chars;
    }
}

TEST_F(TerminalTest, DoStringPrintsAndStepsPastTheBlock) {
    const uint64_t start = compile_dot_quote("hello\"");
    ASSERT_EQ(vm()->error, 0);
    const uint64_t block = start + 8;
    OutCapture out(vm());
    vm_rpush(vm(), 1234);  // something beneath the saved ip that must stay untouched
    // The saved ip points at the block, as it would when (do-string) is called from compiled code.
    vm_rpush(vm(), host_addr(block));
    w_do_string(vm());
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(out.flushed(), "hello");
    ASSERT_EQ(vm()->rsp, 1);
    // The saved ip now points one byte past the 8-byte block, and the cell beneath it is
    // unchanged.
    EXPECT_EQ(vm()->return_stack[1], host_addr(block + 8));
    EXPECT_EQ(vm()->return_stack[0], 1234);
}

TEST_F(TerminalTest, DoStringWithABadSavedIpFailsCleanly) {
    OutCapture out(vm());
    w_do_string(vm());  // empty return stack
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->rsp, -1);

    const int64_t bad[] = {
        0,                                          // no thread position
        12345,                                      // not an address inside VM memory
        host_addr(kMemSize),                        // just past the end
        host_addr(8) + 1,                           // inside, but off a cell boundary
        reinterpret_cast<int64_t>(vm()->memory) - 8,  // just before the start
    };
    for (int64_t ip : bad) {
        vm()->error = 0;
        vm_rpush(vm(), ip);
        w_do_string(vm());
        EXPECT_EQ(vm()->error, 1) << ip;
        ASSERT_EQ(vm()->rsp, 0);
        EXPECT_EQ(vm()->return_stack[0], ip) << "the saved ip must not move";
        // Clears the return stack for the next round.
        vm()->rsp = -1;
    }

    // A count byte that would carry the block past the end of memory.
    vm()->error = 0;
    // A count of 200 in the last cell would need 208 bytes beyond it.
    vm()->memory[kMemSize - 8] = 200;
    vm_rpush(vm(), host_addr(kMemSize - 8));
    w_do_string(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->return_stack[0], host_addr(kMemSize - 8));
    EXPECT_EQ(out.text(), "");
}

TEST_F(TerminalTest, DotQuoteCompilesTheNewestEntryOfThatName) {
    // A no-op body; only the entry's address matters.
    void (*other)(VM*) = [](VM*) {};
    DictEntry* mine = vm_create_word(vm(), "(do-string)", 11, other);
    ASSERT_NE(mine, nullptr);
    const uint64_t start = compile_dot_quote("x\"");
    ASSERT_EQ(vm()->error, 0);
    // ." compiles a call to the newest (do-string), here the one just defined.
    EXPECT_EQ(cell_at(start), reinterpret_cast<int64_t>(mine));
}

TEST_F(TerminalTest, DotQuoteWithoutItsRuntimeCompilesNothing) {
    DictEntry* runtime = dict_find(vm(), "(do-string)", 11);
    ASSERT_NE(runtime, nullptr);
    // Once the runtime is hidden, ." fails without compiling anything, so HERE stays put.
    dict_change_flags(vm(), runtime, F_HIDDEN, 0);
    const uint64_t here = vm()->here;
    compile_dot_quote("x\"");
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->here, here);
}

TEST_F(TerminalTest, DotQuoteCutsLongTextWhileInterpreting) {
    OutCapture out(vm());
    run(".\" " + std::string(300, 'z') + "\" 7");
    EXPECT_EQ(vm()->error, 0);
    // While interpreting, the text is cut to 255 characters and the rest of the line still runs,
    // pushing 7.
    EXPECT_EQ(out.flushed(), std::string(255, 'z'));
    ASSERT_EQ(vm()->dsp, 0);
    EXPECT_EQ(vm()->data_stack[0], 7);
}

TEST_F(TerminalTest, OnlyTheCharacterWordsFlush) {
    OutCapture out(vm());
    // Number output and DUMP only buffer their text; nothing is flushed yet.
    run("1 . 2 U. 3 4 .R 5 0 D. 6 0 1 D.R .S 16 ? 24 1 DUMP");
    ASSERT_EQ(vm()->error, 0);
    EXPECT_EQ(out.flushed(), "");
    run("SPACE");
    // SPACE flushes everything buffered before it: 1, 2, then 3 right-aligned in a width of 4.
    EXPECT_EQ(out.flushed().substr(0, 10), "1 2    3 5");
    const struct {
        const char* line;
        const char* tail;
    } flushing[] = {
        {"7 . 65 EMIT", "7 A"}, {"8 . CR", "8 \n"},  {"9 . 2 SPACES", "9   "},
        {"1 . 0 SPACES", "1 "}, {"2 . 24 0 TYPE", "2 "}, {"3 . .\" q\"", "3 q"},
    };
    // Each line prints a number and then a character word; the flushed tail includes the number,
    // even for 0 SPACES and a zero-length TYPE.
    for (const auto& f : flushing) {
        const size_t before = out.flushed().size();
        run(f.line);
        ASSERT_EQ(vm()->error, 0) << f.line;
        EXPECT_EQ(out.flushed().substr(before), f.tail) << f.line;
    }
}

TEST_F(TerminalTest, KeyAndQueryTerminalOnAFullStackReadNothing) {
    char text[] = "AB";
    FILE* in = fmemopen(text, 2, "r");
    ASSERT_NE(in, nullptr);
    FILE* saved = vm()->in;
    vm()->in = in;
    // With no free cell, KEY and ?TERMINAL fail and read nothing, so 'A' is still the next input.
    vm()->dsp = kStackCells - 1;
    w_key(vm());
    EXPECT_EQ(vm()->error, 1);
    vm()->error = 0;
    w_question_terminal(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, kStackCells - 1);
    vm()->error = 0;
    vm()->dsp = -1;
    w_key(vm());
    w_key(vm());
    w_key(vm());
    EXPECT_EQ(vm()->error, 0);
    ASSERT_EQ(vm()->dsp, 2);
    EXPECT_EQ(vm()->data_stack[0], 'A');
    EXPECT_EQ(vm()->data_stack[1], 'B');
    // The third KEY meets end of input and pushes -1.
    EXPECT_EQ(vm()->data_stack[2], -1);
    vm()->in = saved;
    fclose(in);
}

TEST_F(TerminalTest, TypeLogsWhatItWrote) {
    OutCapture out(vm());
    LogCapture log;
    log_set_level(LOG_DEBUG);
    vm_push(vm(), static_cast<int64_t>(vm()->hold_addr));
    vm_push(vm(), 3);
    w_type(vm());
    log_set_level(LOG_NONE);
    EXPECT_EQ(vm()->error, 0);
    EXPECT_NE(log.text().find("TYPE: Output 3 characters from address " + std::to_string(vm()->hold_addr)),
              std::string::npos)
        << log.text();
    // The hold area is still all zeros here, so TYPE flushes three NUL bytes.
    EXPECT_EQ(out.flushed(), std::string(3, '\0'));
}

}  // namespace
