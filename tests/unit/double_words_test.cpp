// 2>R, 2R> and 2R@ at the edges of both stacks, inside a definition (saved pointer on top) and at
// the prompt; handlers are called directly on a prepared VM. These words never log.
#include <gtest/gtest.h>

#include <vector>

#include "words/double_words.h"
#include "vm_fixture.h"

namespace {

struct Case {
    const char* what;
    void (*word)(VM*);
    int colon_depth;
    std::vector<int64_t> rs_before, ds_before;  // deepest first
    std::vector<int64_t> rs_after, ds_after;
    bool fails;
};

class DoubleReturnStackTest : public StacksTest {};

TEST_F(DoubleReturnStackTest, PairTransfersAtTheEdgesOfBothStacks) {
    // 1022 cells leave room for exactly two more; one more cell and 2>R must refuse.
    const std::vector<int64_t> room_for_two = cells(1022, kIp);
    std::vector<int64_t> filled = cells(1022, 1);
    filled.push_back(2);
    filled.push_back(kIp);
    const std::vector<int64_t> one_short = cells(1023, kIp);
    const std::vector<int64_t> full_ds = cells(1024, 3);
    const std::vector<int64_t> ds_room_one = cells(1023, 3);
    const Case cases[] = {
        {"2>R in a definition", w_two_to_r, 1, {kIp}, {1, 2}, {1, 2, kIp}, {}, false},
        {"2>R above earlier cells", w_two_to_r, 1, {9, kIp}, {1, 2}, {9, 1, 2, kIp}, {}, false},
        {"2R> takes the pair beneath the top", w_two_r_from, 1, {9, 1, 2, kIp}, {}, {9, kIp}, {1, 2}, false},
        {"2R@ copies the pair beneath the top", w_two_r_fetch, 1, {1, 2, kIp}, {5}, {1, 2, kIp}, {5, 1, 2}, false},
        {"2R> with one cell beneath the top", w_two_r_from, 1, {1, kIp}, {}, {1, kIp}, {}, true},
        {"2R@ with one cell beneath the top", w_two_r_fetch, 1, {1, kIp}, {}, {1, kIp}, {}, true},
        {"2>R at the prompt", w_two_to_r, 0, {9}, {1, 2}, {9, 1, 2}, {}, false},
        {"2>R at the prompt, empty return stack", w_two_to_r, 0, {}, {1, 2}, {1, 2}, {}, false},
        {"2R> at the prompt", w_two_r_from, 0, {9, 1, 2}, {}, {9}, {1, 2}, false},
        {"2R@ at the prompt", w_two_r_fetch, 0, {1, 2}, {}, {1, 2}, {1, 2}, false},
        {"2R> at the prompt with one cell", w_two_r_from, 0, {1}, {}, {1}, {}, true},
        {"2R@ at the prompt, empty", w_two_r_fetch, 0, {}, {}, {}, {}, true},
        {"2>R with room for exactly two", w_two_to_r, 1, room_for_two, {1, 2}, filled, {}, false},
        {"2>R one cell short consumes its cells", w_two_to_r, 1, one_short, {4, 1, 2}, one_short, {4}, true},
        {"2>R with one data cell", w_two_to_r, 1, {kIp}, {1}, {kIp}, {1}, true},
        {"2R> onto a full data stack", w_two_r_from, 1, {1, 2, kIp}, full_ds, {1, 2, kIp}, full_ds, true},
        {"2R@ with room for one", w_two_r_fetch, 1, {1, 2, kIp}, ds_room_one, {1, 2, kIp}, ds_room_one, true},
    };
    hold_clock();  // the worker's own DEBUG lines would mix in
    log_set_level(LOG_DEBUG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.rs_before, c.ds_before);
        vm()->colon_depth = c.colon_depth;
        vm()->error = 0;
        LogCapture log;
        c.word(vm());
        EXPECT_EQ(rs(), c.rs_after);
        EXPECT_EQ(ds(), c.ds_after);
        EXPECT_EQ(vm()->error, c.fails ? 1 : 0);
        EXPECT_EQ(log.text(), "");
    }
    vm()->colon_depth = 0;
}

}  // namespace
