// >R, R> and R@ inside a running colon definition, where the saved instruction pointer must stay on
// top of the return stack, and at the prompt; handlers are called directly on a prepared VM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "words/stack_words.h"
#include "vm_fixture.h"

namespace {

struct Case {
    const char* what;
    void (*word)(VM*);
    // Nesting count for the call: 0 means the prompt, where no saved pointer exists. Above 0, only
    // the topmost cell is treated as the saved pointer, so with depth 2 the value 7 lands between
    // kIp and kIp + 8.
    int colon_depth;
    // On failure the after vectors equal the before vectors: a rejected word leaves both stacks
    // exactly as they were.
    std::vector<int64_t> rs_before, ds_before;  // deepest first
    std::vector<int64_t> rs_after, ds_after;
    const char* error;  // expected ERROR text, nullptr when the word succeeds
};

class ReturnStackTest : public StacksTest {};

TEST_F(ReturnStackTest, TransfersKeepTheSavedPointerOnTop) {
    // 1024 cells each, which the overflow cases rely on as a full stack.
    const std::vector<int64_t> full_rs = cells(1024, kIp);
    const std::vector<int64_t> full_ds = cells(1024, 3);
    const Case cases[] = {
        {">R in a definition", w_to_r, 1, {kIp}, {7}, {7, kIp}, {}, nullptr},
        {">R above a loop frame", w_to_r, 1, {10, 0, kIp}, {7}, {10, 0, 7, kIp}, {}, nullptr},
        {">R nested two deep", w_to_r, 2, {kIp, kIp + 8}, {7}, {kIp, 7, kIp + 8}, {}, nullptr},
        {"R@ copies beneath the top", w_r_fetch, 1, {5, kIp}, {1}, {5, kIp}, {1, 5}, nullptr},
        {"R> takes beneath the top", w_r_from, 1, {4, 5, kIp}, {}, {4, kIp}, {5}, nullptr},
        {"R> with only the saved pointer", w_r_from, 1, {kIp}, {1}, {kIp}, {1}, "R>: RSP underflow"},
        {"R@ with only the saved pointer", w_r_fetch, 1, {kIp}, {}, {kIp}, {}, "R@: RSP underflow"},
        {">R on an empty data stack", w_to_r, 1, {kIp}, {}, {kIp}, {}, ">R: DSP underflow"},
        {">R on a full return stack", w_to_r, 1, full_rs, {7}, full_rs, {7}, ">R: RSP overflow"},
        {"R> on a full data stack", w_r_from, 1, {5, kIp}, full_ds, {5, kIp}, full_ds, "R>: DSP overflow"},
        {"R@ on a full data stack", w_r_fetch, 1, {5, kIp}, full_ds, {5, kIp}, full_ds, "R@: DSP overflow"},
        {"R> underflow is checked before overflow", w_r_from, 1, {kIp}, full_ds, {kIp}, full_ds,
         "R>: RSP underflow"},
        {">R at the prompt", w_to_r, 0, {4}, {7}, {4, 7}, {}, nullptr},
        {"R> at the prompt", w_r_from, 0, {4, 7}, {}, {4}, {7}, nullptr},
        {"R@ at the prompt", w_r_fetch, 0, {7}, {}, {7}, {7}, nullptr},
        {"R> at the prompt, empty", w_r_from, 0, {}, {}, {}, {}, "R>: RSP underflow"},
        {">R at the prompt, full", w_to_r, 0, full_rs, {7}, full_rs, {7}, ">R: RSP overflow"},
    };
    // Lowers the log level to LOG_ERROR, since error text is compared below.
    log_set_level(LOG_ERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.rs_before, c.ds_before);
        vm()->colon_depth = c.colon_depth;
        // Cleared before each case; otherwise an earlier failing case would leave 1 and the
        // success check would fail.
        vm()->error = 0;
        LogCapture log;
        c.word(vm());
        EXPECT_EQ(rs(), c.rs_after);
        EXPECT_EQ(ds(), c.ds_after);
        // The expected message must appear followed by a newline, so a longer message with the
        // same prefix would not match.
        EXPECT_EQ(vm()->error, c.error != nullptr ? 1 : 0);
        const std::string text = log.text();
        if (c.error == nullptr)
            EXPECT_EQ(text, "");
        else
            EXPECT_NE(text.find(std::string(c.error) + "\n"), std::string::npos) << text;
    }
    // Put back at the prompt so the fixture's VM is not left as if inside a definition.
    vm()->colon_depth = 0;
}

TEST_F(ReturnStackTest, ValuesComeBackInReverseOrderAroundTheSavedPointer) {
    load({kIp}, {1, 2, 3});
    vm()->colon_depth = 1;
    w_to_r(vm());
    w_to_r(vm());
    w_to_r(vm());
    // Deepest first: 3 went in first, and each >R lands just under kIp. R> then takes 1, R@ copies
    // 2, and the next two R> take 2 and 3, giving 1 2 2 3.
    EXPECT_EQ(rs(), (std::vector<int64_t>{3, 2, 1, kIp}));
    w_r_from(vm());
    w_r_fetch(vm());
    w_r_from(vm());
    w_r_from(vm());
    EXPECT_EQ(ds(), (std::vector<int64_t>{1, 2, 2, 3}));
    EXPECT_EQ(rs(), (std::vector<int64_t>{kIp}));
    EXPECT_EQ(vm()->error, 0);
    vm()->colon_depth = 0;
}

}  // namespace
