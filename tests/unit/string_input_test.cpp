// S" on lines longer than the REPL can deliver (blocks and nested interpretation can), and the
// terminal input area when the dictionary has no room for it.
#include <gtest/gtest.h>

#include <string>

#include "vm/interpret.h"
#include "words/input_words.h"
#include "words/string_words.h"
#include "vm_fixture.h"

namespace {

class StringInputTest : public VmTest {
protected:
    std::string run(const std::string& line) {
        LogCapture log;
        interpret(vm(), line.c_str());
        return log.text();
    }
};

TEST_F(StringInputTest, SQuoteTakes255BytesAndRefusesMore) {
    log_set_level(LOG_ERROR);
    const std::string max(255, 'a');
    const std::string over(300, 'b');
    struct Case {
        std::string line;
        int64_t depth;  // cells left on the stack
        const char* error;
    } cases[] = {
        {"S\" " + max + "\"", 2, nullptr},
        {"S\" " + over + "\"", 0, "S\": string too long (300)"},
        {": LONG S\" " + max + "\" ; LONG", 2, nullptr},
        {": TOOLONG S\" " + over + "\" ;", 0, "S\": string too long (300)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 12));
        vm()->error = 0;
        vm()->mode = 0;
        vm()->dsp = -1;
        const std::string log = run(c.line);
        EXPECT_EQ(vm()->error, c.error != nullptr ? 1 : 0);
        EXPECT_EQ(vm()->dsp + 1, c.depth);
        if (c.error != nullptr) {
            EXPECT_NE(log.find(std::string(c.error) + "\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        if (c.depth == 2) {
            EXPECT_EQ(vm()->data_stack[1], 255);
        }
    }
}

TEST_F(StringInputTest, SQuoteNeedsAParsePositionInsideTheLine) {
    log_set_level(LOG_ERROR);
    interpret(vm(), "");
    vm()->input_pos = vm()->input_length + 1;
    LogCapture log;
    w_s_quote(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, -1);
    EXPECT_NE(log.text().find("S\": input buffer not ready\n"), std::string::npos) << log.text();
}

TEST_F(StringInputTest, InputAreaThatDoesNotFitIsNotCreated) {
    vm()->here = 2097152 - 100;
    w_tib(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->tib, nullptr);
    EXPECT_EQ(vm()->dsp, -1);
    vm()->error = 0;
    vm()->data_stack[++vm()->dsp] = 32;
    w_word(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, -1);

    // Room for the TIB but not for the cells after it: the TIB stays and the cells are missing.
    vm()->error = 0;
    vm()->here = 2097152 - 1030;
    w_span(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_NE(vm()->tib, nullptr);
    EXPECT_EQ(vm()->span_cell, nullptr);
    EXPECT_EQ(vm()->dsp, -1);

    // Given room again, only the missing pieces are allotted and the TIB keeps its place.
    uint8_t* const tib = vm()->tib;
    vm()->error = 0;
    vm()->here = 4096;
    w_span(vm());
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->tib, tib);
    EXPECT_EQ(vm()->data_stack[vm()->dsp], 4096 + 8);
    EXPECT_EQ(vm()->here, 4096u + 16u);
}

}  // namespace
