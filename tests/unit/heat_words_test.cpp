// Heat words whose output depends on the whole dictionary, and entry addresses a script cannot
// predict. Handlers are called directly so that no lookup adds heat behind the test's back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "physics/heat.h"
#include "physics/heat_words.h"
#include "vm_fixture.h"

namespace {

// Each test starts from a held clock, captured output and every heat at zero, so the expected
// texts depend only on the heats the test sets itself.
class HeatWordsTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        hold_clock();
        out_ = std::make_unique<OutCapture>(vm());
        for (DictEntry* e : chain()) heat_set(e, 0);
    }
    void TearDown() override {
        // The capture is released before the base teardown, the reverse of the order SetUp made
        // them in.
        out_.reset();
        VmTest::TearDown();
    }
    // What was printed since the last call.
    std::string out() { return out_->take(); }
    // Enough new words that the dictionary holds more entries than the word under test reads.
    void grow_to(size_t entries) {
        // Names run on from G0 whatever the current size: with 300 entries, grow_to(1100) creates
        // G0 to G799 and leaves chain() with exactly 1100 entries.
        for (size_t i = chain().size(), n = 0; i < entries; ++i, ++n) {
            const std::string name = "G" + std::to_string(n);
            ASSERT_NE(vm_create_word(vm(), name.c_str(), name.size(), nullptr), nullptr);
        }
    }
    // The name is copied by name_length rather than read up to a terminator.
    static std::string name_of(const DictEntry* e) { return std::string(e->name, e->name_length); }

private:
    std::unique_ptr<OutCapture> out_;
};

TEST_F(HeatWordsTest, WordEntropyListsPositiveHeatsNewestFirstWithTotals) {
    const std::vector<DictEntry*> all = chain();
    heat_set(word("DUP"), 5);
    heat_set(all[0], 7);
    heat_set(word("SWAP"), -3);  // neither listed nor counted in the sum
    vm_push(vm(), 42);
    // The word leaves the 42 below it untouched: only output is checked, and the depth stays at 1.
    w_word_entropy(vm());
    const std::string n = std::to_string(all.size());
    EXPECT_EQ(out(), "Word Usage Statistics (Execution Heat Counts):\n"
                     "=============================================\n" +
                         name_of(all[0]) + ": 7\nDUP: 5\n"
                         "-------------------------------------\n"
                         "Total executions: 12\n"
                         "Total words: " + n + "\n" +
                         "Average executions per word: " + std::to_string(12 / all.size()) + "\n");
    EXPECT_EQ(vm_depth(vm()), 1);
    EXPECT_EQ(vm()->error, 0);

    // With no positive heat there is no average line.
    w_reset_entropy(vm());
    // The reset leaves SWAP's negative heat as it was (checked below), so no entry is left with a
    // positive heat.
    w_word_entropy(vm());
    EXPECT_EQ(out(), "Word Usage Statistics (Execution Heat Counts):\n"
                     "=============================================\n"
                     "-------------------------------------\n"
                     "Total executions: 0\n"
                     "Total words: " + n + "\n");
    EXPECT_EQ(heat_get(word("SWAP")), -3);
}

TEST_F(HeatWordsTest, AllHeatsSortsHottestFirstKeepingNewestFirstOnTies) {
    const std::vector<DictEntry*> all = chain();
    heat_set(all[0], 9);
    heat_set(word("DUP"), 5);  // DUP is older than SWAP: equal heats list SWAP first
    heat_set(word("SWAP"), 5);
    heat_set(word("OVER"), -2);
    // The freeze only adds the "(frozen)" mark to DUP's row; its place in the order still comes
    // from its heat.
    dict_change_flags(vm(), word("DUP"), F_FROZEN, 0);
    w_all_heats(vm());
    const std::string text = out();

    std::string expected = "\n=== Execution Heat (Phase 2) ===\n"
                           "Word                   Heat Status\n"
                           "----                   ---- ------\n";
    char line[64];
    // Each row is the name left-aligned in 16 columns and the heat right-aligned in 10, then the
    // frozen mark if any.
    auto row = [&](const DictEntry* e, long heat) {
        snprintf(line, sizeof line, "%-16.*s %10ld%s\n", static_cast<int>(e->name_length), e->name, heat,
                 (e->flags & F_FROZEN) ? " (frozen)" : "");
        expected += line;
    };
    row(all[0], 9);
    row(word("SWAP"), 5);
    row(word("DUP"), 5);
    // Zero heats come after the positive ones and before the negative ones, in chain order, newest
    // first.
    for (const DictEntry* e : all)
        if (heat_get(e) == 0) row(e, 0);
    row(word("OVER"), -2);
    expected += "\n";
    EXPECT_EQ(text, expected);
    dict_change_flags(vm(), word("DUP"), 0, F_FROZEN);
}

TEST_F(HeatWordsTest, UnfreezingKeepsTheHeatAndDropsTheMark) {
    vm()->inline_tick_counter = 0;  // no tick on the way
    // FW runs twice, so SHOW-HEAT prints 2 after the unfreeze, and FROZEN? then prints 0.
    run(": FW ; S\" FW\" FREEZE-WORD FW FW S\" FW\" UNFREEZE-WORD S\" FW\" SHOW-HEAT S\" FW\" FROZEN? .");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(out(), "FW: 2\n0 ");
}

TEST_F(HeatWordsTest, AllHeatsReadsOnlyTheNewest1024Entries) {
    grow_to(1100);
    heat_set(chain().back(), 1000);  // the oldest entry, out of reach however hot
    w_all_heats(vm());
    const std::string text = out();
    // The four header newlines are the leading blank line and the three header lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 1024 + 1);  // headers, rows, the final blank line
    // A row for a heat of 1000 would contain this text, because the heat is padded to 10 columns.
    EXPECT_EQ(text.find("  1000"), std::string::npos);
}

TEST_F(HeatWordsTest, TopWordsRanksAtMostTheNewest1000HotEntries) {
    grow_to(1100);
    const std::vector<DictEntry*> all = chain();
    for (DictEntry* e : all) heat_set(e, 1);
    heat_set(all.back(), 1000);   // the 1001st hot entry from the newest: not collected
    heat_set(all[999], 50);       // the 1000th: collected
    // all[1] and all[999] tie at 50, and the newer one, all[1], ranks first; third place goes to
    // all[0], the newest of the entries at 1.
    heat_set(all[1], 50);
    vm_push(vm(), 3);
    w_top_words(vm());
    EXPECT_EQ(out(), "Top 3 most frequently used words:\n"
                     "==================================\n"
                     "1. " + name_of(all[1]) + ": 50\n"
                     "2. " + name_of(all[999]) + ": 50\n"
                     "3. " + name_of(all[0]) + ": 1\n");
}

TEST_F(HeatWordsTest, EntropyWordsRefuseAddressesThatAreNoLiveEntry) {
    run(": GONE ;");
    const int64_t gone = reinterpret_cast<int64_t>(word("GONE"));
    run("FORGET GONE");
    ASSERT_EQ(vm()->error, 0);
    const int64_t inside = reinterpret_cast<int64_t>(word("DUP")) + 8;
    const int64_t host = reinterpret_cast<int64_t>(vm()->memory);  // a readable host address

    LogCapture log;
    log_set_level(LOG_ERROR);
    // The three addresses are a forgotten entry, an address inside a live entry, and readable VM
    // memory that is no entry.
    for (const int64_t addr : {gone, inside, host}) {
        char expected[128];
        snprintf(expected, sizeof expected, "ENTROPY@: invalid dictionary entry address %p (not in dictionary)",
                 reinterpret_cast<void*>(addr));
        vm_push(vm(), addr);
        w_entropy_fetch(vm());
        EXPECT_EQ(vm()->error, 1);
        // A refused fetch still consumes its address, and a refused store drops both the address
        // and the value.
        EXPECT_EQ(vm_depth(vm()), 0);
        EXPECT_NE(log.text().find(expected), std::string::npos) << expected;
        // The error is cleared so that the next check sees only the next call's failure.
        vm()->error = 0;

        vm_push(vm(), 77);
        vm_push(vm(), addr);
        w_entropy_store(vm());
        EXPECT_EQ(vm()->error, 1);
        EXPECT_EQ(vm_depth(vm()), 0);
        vm()->error = 0;
    }
    // DUP's heat still being 0 shows that the store to an address inside it wrote nothing.
    EXPECT_EQ(heat_get(word("DUP")), 0);
    EXPECT_NE(log.text().find("ENTROPY!: invalid dictionary entry address"), std::string::npos);
}

}  // namespace
