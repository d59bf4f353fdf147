// The rolling window on a record of its own: recording and warm-up, check requests, publication,
// diversity, the adaptive sizing and its log lines; and WINDOW-DIVERSITY on a VM's window.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "log.h"
#include "physics/window.h"
#include "vm/alloc.h"
#include "vm_fixture.h"

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_level_ = log_get_level();
        log_set_level(LOG_NONE);
        ASSERT_TRUE(window_create(&w_));
    }
    void TearDown() override {
        window_destroy(&w_);
        log_set_level(saved_level_);
    }

    void record(uint32_t id) {
        DictEntry e{};
        e.word_id = id;
        window_record(&w_, &e);
    }
    void record_many(uint64_t n, uint32_t id = 1) {
        for (uint64_t i = 0; i < n; ++i) record(id);
    }
    uint64_t total() const { return w_.total_executions.load(); }
    uint32_t size() const { return w_.effective_window_size.load(); }
    // The ring's IDs by position.
    std::vector<uint32_t> ring_in_order() const {
        std::vector<uint32_t> ids(kWindowSlots);
        for (uint32_t pos = 0; pos < kWindowSlots; ++pos) ids[pos] = *window_slot(&w_, pos);
        return ids;
    }

    // A warm view over all 4096 slots whose diversity is d (slot i holds min(i, d)).
    WindowView view_with_diversity(uint32_t d) {
        buf_.assign(kWindowSlots, 0);
        for (uint32_t i = 0; i < kWindowSlots; ++i) buf_[i] = i < d ? i : d;
        return WindowView{buf_.data(), 0, 5000, kWindowSlots, 1};
    }
    // One adaptive check against a baseline of `last` (0: none) at effective size ws.
    void check(uint64_t last, uint32_t ws, uint32_t d) {
        w_.last_diversity = last;
        w_.effective_window_size.store(ws);
        window_adaptive_check(&w_, view_with_diversity(d));
    }

    RollingWindow w_{};
    std::vector<uint32_t> buf_;
    int saved_level_ = LOG_INFO;
};

TEST_F(WindowTest, CreateZeroFillsAndFailsWhole) {
    EXPECT_EQ(size(), kWindowMaxSize);
    EXPECT_TRUE(window_is_stale(&w_));
    EXPECT_EQ(w_.meta[0].window_size, kWindowMaxSize);
    EXPECT_EQ(w_.meta[1].window_size, kWindowMaxSize);
    EXPECT_EQ(total(), 0u);
    EXPECT_FALSE(window_is_warm(&w_));
    for (uint32_t* a : {w_.history, w_.snapshots[0], w_.snapshots[1]}) {
        ASSERT_NE(a, nullptr);
        for (uint32_t i = 0; i < kWindowSlots; ++i) ASSERT_EQ(a[i], 0u);
    }
    window_destroy(&w_);
    window_destroy(&w_);
    EXPECT_EQ(w_.history, nullptr);

    // Whichever of the three allocations fails, none of them is kept.
    const uint64_t bytes_before = mem_stats().bytes_in_use;
    for (uint64_t nth = 1; nth <= 3; ++nth) {
        mem_fail_nth(nth);
        EXPECT_FALSE(window_create(&w_)) << nth;
        mem_fail_nth(0);
        EXPECT_EQ(w_.history, nullptr) << nth;
        EXPECT_EQ(w_.snapshots[0], nullptr) << nth;
        EXPECT_EQ(w_.snapshots[1], nullptr) << nth;
        EXPECT_EQ(mem_stats().bytes_in_use, bytes_before) << nth;
    }

    // A zeroed record records, publishes and measures nothing.
    RollingWindow zeroed{};
    DictEntry e{};
    e.word_id = 3;
    window_record(&zeroed, &e);
    window_publish(&zeroed);
    EXPECT_EQ(zeroed.total_executions.load(), 0u);
    EXPECT_EQ(window_view(&zeroed).buffer, nullptr);
    EXPECT_EQ(window_diversity(window_view(&zeroed)), 0u);
    window_destroy(&zeroed);
}

TEST_F(WindowTest, RecordsOnlyIdsBelowTheLimit) {
    window_publish(&w_);
    for (uint32_t id : {1024u, 5000u, kNoWordId}) record(id);
    EXPECT_EQ(total(), 0u);
    EXPECT_EQ(w_.write_pos, 0u);
    EXPECT_FALSE(window_is_stale(&w_));

    record(1023);
    record(0);
    EXPECT_EQ(total(), 2u);
    EXPECT_EQ(w_.write_pos, 2u);
    EXPECT_EQ(*window_slot(&w_, 0), 1023u);
    EXPECT_EQ(*window_slot(&w_, 1), 0u);
    EXPECT_TRUE(window_is_stale(&w_));

    // The ring wraps.
    record_many(kWindowSlots - 2, 9);
    EXPECT_EQ(w_.write_pos, 0u);
    record(4);
    EXPECT_EQ(*window_slot(&w_, 0), 4u);
    EXPECT_EQ(w_.write_pos, 1u);
}

TEST_F(WindowTest, WarmsAtTheThresholdAndRequestsACheckEvery512) {
    record_many(kWindowWarmAt - 1);
    EXPECT_FALSE(window_is_warm(&w_));

    record(1);  // the 1024th: warm, and the first of the 512 towards the first check
    EXPECT_TRUE(window_is_warm(&w_));
    EXPECT_EQ(w_.check_pending.load(), 0u);

    record_many(510);
    EXPECT_EQ(w_.check_pending.load(), 0u);
    record(1);
    EXPECT_EQ(total(), 1535u);
    EXPECT_EQ(w_.check_pending.load(), 1u);

    w_.check_pending.store(0);
    record_many(511);
    EXPECT_EQ(w_.check_pending.load(), 0u);
    record(1);
    EXPECT_EQ(total(), 2047u);
    EXPECT_EQ(w_.check_pending.load(), 1u);

    // A total lowered from outside leaves the window warm, and it goes on counting towards checks.
    w_.check_pending.store(0);
    w_.total_executions.store(5);
    record_many(511);
    EXPECT_TRUE(window_is_warm(&w_));
    EXPECT_EQ(w_.check_pending.load(), 0u);
    record(1);
    EXPECT_EQ(w_.check_pending.load(), 1u);
}

TEST_F(WindowTest, PublicationCopiesTheRingAndFlipsTheSnapshot) {
    for (uint32_t id : {5u, 6u, 7u}) record(id);
    w_.effective_window_size.store(1000);
    w_.is_warm.store(1);

    EXPECT_TRUE(window_publish_if_stale(&w_));
    EXPECT_EQ(w_.snapshot_index.load(), 1u);
    EXPECT_FALSE(window_is_stale(&w_));
    EXPECT_EQ(w_.snapshots[1][2], 7u);
    const WindowView v = window_view(&w_);
    EXPECT_EQ(v.buffer, w_.snapshots[1]);
    EXPECT_EQ(v.position, 3u);
    EXPECT_EQ(v.total, 3u);
    EXPECT_EQ(v.window_size, 1000u);
    EXPECT_EQ(v.warm, 1u);

    // Nothing recorded since: nothing to publish, and the current snapshot stays.
    EXPECT_FALSE(window_publish_if_stale(&w_));
    EXPECT_EQ(w_.snapshot_index.load(), 1u);

    // The next publication fills the other snapshot; the previous one keeps its copy.
    record(8);
    w_.is_warm.store(0);
    EXPECT_TRUE(window_publish_if_stale(&w_));
    EXPECT_EQ(w_.snapshot_index.load(), 0u);
    EXPECT_EQ(w_.snapshots[0][3], 8u);
    EXPECT_EQ(w_.snapshots[1][3], 0u);
    EXPECT_EQ(w_.meta[0].position, 4u);
    EXPECT_EQ(w_.meta[0].total, 4u);
    EXPECT_EQ(w_.meta[0].warm, 0u);
    EXPECT_EQ(w_.meta[1].position, 3u);
}

struct DiversityCase {
    const char* name;
    std::vector<uint32_t> ids;  // written so that the last lands in slot position - 1
    uint32_t position;
    uint64_t total;
    uint32_t window_size;
    uint32_t warm;
    uint64_t expected;
};

TEST(WindowDiversity, CountsChangesOverTheSpan) {
    const DiversityCase cases[] = {
        {"changes", {5, 5, 5, 7, 7, 5}, 6, 6, 6, 1, 2},
        {"identical", {9, 9, 9, 9, 9, 9}, 6, 6, 6, 1, 0},
        {"span shorter than the ids", {1, 2, 3, 3, 3}, 5, 5, 3, 1, 0},
        {"span wraps past slot 0", {1, 2, 3, 4}, 2, 4, 4, 1, 3},
        {"cold: all 4096 slots, zeros included", {5, 5, 5, 7, 7, 5}, 6, 6, 6, 0, 3},
        {"cold: every slot differs", {}, 0, 9999, 0, 0, kWindowSlots - 1},
        {"warm with window size 0", {1, 2, 3}, 3, 3, 0, 1, 0},
        {"a single id", {1}, 1, 1, 4096, 1, 0},
        {"no id", {}, 0, 0, 4096, 0, 0},
    };
    for (const DiversityCase& c : cases) {
        std::vector<uint32_t> buf(kWindowSlots, 0);
        if (c.ids.empty() && c.total > 1) {
            for (uint32_t i = 0; i < kWindowSlots; ++i) buf[i] = i;
        }
        for (size_t i = 0; i < c.ids.size(); ++i) {
            buf[(c.position - c.ids.size() + i) & (kWindowSlots - 1)] = c.ids[i];
        }
        const WindowView v{buf.data(), c.position, c.total, c.window_size, c.warm};
        EXPECT_EQ(window_diversity(v), c.expected) << c.name;
    }
    EXPECT_EQ(window_diversity(WindowView{nullptr, 6, 6, 6, 1}), 0u);
}

TEST_F(WindowTest, ColdViewOfRecordedIdsSpansTheWholeRing) {
    for (uint32_t id : {5u, 5u, 5u, 7u, 7u, 5u}) record(id);
    window_publish(&w_);
    const WindowView v = window_view(&w_);
    EXPECT_EQ(v.warm, 0u);
    EXPECT_EQ(v.window_size, kWindowSlots);
    EXPECT_EQ(window_diversity(v), 3u);  // 0 -> 5 where the zero-filled slots end, 5 -> 7, 7 -> 5
}

TEST_F(WindowTest, FirstCheckOnlyRecordsTheBaseline) {
    LogCapture log;
    log_set_level(LOG_DEBUG);
    check(0, kWindowMaxSize, 100);
    EXPECT_EQ(size(), kWindowMaxSize);
    EXPECT_EQ(w_.last_diversity, 100u);
    EXPECT_EQ(w_.adaptive_checks, 1u);
    EXPECT_EQ(log_messages(log.text()),
              "ADAPTIVE_WINDOW[Check #1] total_execs=5000 window_size=4096 diversity=100\n"
              "ADAPTIVE_WINDOW[Baseline] Recording initial diversity=100 as baseline\n");
}

TEST_F(WindowTest, ChecksOfAColdOrMissingViewDoNothing) {
    WindowView cold = view_with_diversity(10);
    cold.warm = 0;
    window_adaptive_check(&w_, cold);
    WindowView missing = view_with_diversity(10);
    missing.buffer = nullptr;
    window_adaptive_check(&w_, missing);
    EXPECT_EQ(w_.adaptive_checks, 0u);
    EXPECT_EQ(w_.last_diversity, 0u);
}

TEST_F(WindowTest, EqualDiversityHalvesDownToTheFloor) {
    LogCapture log;
    log_set_level(LOG_DEBUG);
    check(0, kWindowMaxSize, 100);
    for (uint32_t expected : {2048u, 1024u, 512u, 256u, 256u}) {
        window_adaptive_check(&w_, view_with_diversity(100));
        EXPECT_EQ(size(), expected);
        EXPECT_EQ(w_.last_diversity, 100u);
    }
    EXPECT_EQ(w_.adaptive_checks, 6u);
    const std::string text = log_messages(log.text());
    EXPECT_NE(text.find("ADAPTIVE_WINDOW[Check #2] total_execs=5000 window_size=4096 diversity=100\n"
                        "ADAPTIVE_WINDOW[Calc] delta=0 last=100 growth_rate_q48=0 threshold_q48=ccc\n"
                        "ADAPTIVE_WINDOW[SHRINK] 4096 \u2192 2048 (growth_rate=0 < 3276 threshold, "
                        "diversity_delta=0)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ADAPTIVE_WINDOW[Check #6] total_execs=5000 window_size=256 diversity=100\n"
                        "ADAPTIVE_WINDOW[Calc] delta=0 last=100 growth_rate_q48=0 threshold_q48=ccc\n"
                        "ADAPTIVE_WINDOW[Floor Reached] already at minimum size 256, cannot shrink further\n"),
              std::string::npos)
        << text;
}

struct SizingCase {
    const char* name;
    uint64_t last;
    uint32_t d;
    uint32_t ws;
    uint32_t expected_ws;
};

TEST_F(WindowTest, GrowsOrShrinksByTheGrowthOfDiversity) {
    const SizingCase cases[] = {
        // growth = (delta << 16) / last against 0xCCC, truncated.
        {"20 -> 21 is exactly 0xCCC: grows", 20, 21, 1024, 2048},
        {"2000 -> 2100 truncates to 0xCCC: grows", 2000, 2100, 1024, 2048},
        {"2001 -> 2101 is 0xCCB: shrinks", 2001, 2101, 1024, 512},
        {"less diversity shrinks", 100, 40, 1024, 512},
        {"diversity 0 shrinks", 100, 0, 1024, 512},
        {"300 shrinks to the floor", 100, 100, 300, 256},
        {"511 shrinks to the floor", 100, 100, 511, 256},
        {"512 halves", 100, 100, 512, 256},
        {"257 shrinks to the floor", 100, 100, 257, 256},
        {"below the floor stays", 100, 100, 100, 100},
        {"3000 grows to the ceiling", 100, 200, 3000, 4096},
        {"2048 doubles to the ceiling", 100, 200, 2048, 4096},
        {"1 doubles", 100, 200, 1, 2},
        {"0 cannot grow", 100, 200, 0, 0},
        {"at the ceiling stays", 100, 200, 4096, 4096},
        {"above the ceiling stays", 100, 200, 5000, 5000},
    };
    for (const SizingCase& c : cases) {
        check(c.last, c.ws, c.d);
        EXPECT_EQ(size(), c.expected_ws) << c.name;
        EXPECT_EQ(w_.last_diversity, c.d) << c.name;
    }
}

TEST_F(WindowTest, SizingLogLines) {
    struct LineCase {
        uint64_t last;
        uint32_t d;
        uint32_t ws;
        const char* line;
    };
    const LineCase cases[] = {
        {100, 200, 3000,
         "ADAPTIVE_WINDOW[GROW] 3000 \u2192 4096 (growth_rate=65536 >= 3276 threshold, diversity_delta=100)\n"},
        {100, 200, 4096, "ADAPTIVE_WINDOW[Ceiling Reached] already at maximum size 4096, cannot grow further\n"},
        {100, 200, 0, "ADAPTIVE_WINDOW[Calc Error] new_size=0 <= current=0, not changing\n"},
        {100, 40, 300, "ADAPTIVE_WINDOW[SHRINK] 300 \u2192 256 (growth_rate=0 < 3276 threshold, diversity_delta=0)\n"},
    };
    log_set_level(LOG_DEBUG);
    for (const LineCase& c : cases) {
        LogCapture log;
        check(c.last, c.ws, c.d);
        const std::string text = log_messages(log.text());
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    LogCapture log;
    check(100, 1024, 150);
    EXPECT_NE(log_messages(log.text()).find("ADAPTIVE_WINDOW[Calc] delta=50 last=100 growth_rate_q48=8000 "
                                            "threshold_q48=ccc\n"),
              std::string::npos);
}

TEST_F(WindowTest, ZeroDiversityMakesTheNextCheckABaseline) {
    check(100, 1024, 0);
    EXPECT_EQ(size(), 512u);
    EXPECT_EQ(w_.last_diversity, 0u);

    LogCapture log;
    log_set_level(LOG_DEBUG);
    window_adaptive_check(&w_, view_with_diversity(300));
    EXPECT_EQ(size(), 512u);
    EXPECT_EQ(w_.last_diversity, 300u);
    EXPECT_NE(log_messages(log.text()).find("ADAPTIVE_WINDOW[Baseline] Recording initial diversity=300 as baseline\n"),
              std::string::npos);
}

TEST_F(WindowTest, PendingCheckPublishesThenChecksOnce) {
    for (uint64_t i = 0; i < 1535; ++i) record(static_cast<uint32_t>(i % 3));
    ASSERT_EQ(w_.check_pending.load(), 1u);
    window_run_pending_check(&w_);
    EXPECT_FALSE(window_is_stale(&w_));
    EXPECT_EQ(w_.check_pending.load(), 0u);
    EXPECT_EQ(w_.adaptive_checks, 1u);
    // Each of the 1535 recorded IDs differs from the one before it; the zero-filled rest of the
    // ring, which ends next to the first ID (0), adds no change.
    EXPECT_EQ(w_.last_diversity, 1534u);

    // Without a request it only publishes.
    record(7);
    window_run_pending_check(&w_);
    EXPECT_FALSE(window_is_stale(&w_));
    EXPECT_EQ(window_view(&w_).total, 1536u);
    EXPECT_EQ(w_.adaptive_checks, 1u);
}

// Without another thread recording, a publication copies only what changed since the snapshot
// it fills was last published; the snapshot must still equal the whole ring every time, whatever
// the batch between publications (none, a few, across the end, more than the ring).
TEST_F(WindowTest, APublicationAloneCopiesWhatChangedAndMatchesTheRing) {
    uint32_t next = 1;
    for (uint32_t batch : {0u, 3u, 700u, 4000u, 1u, 5000u, 4096u, 0u, 511u, 8200u, 2u}) {
        for (uint32_t i = 0; i < batch; ++i) record(next++ % 1000);
        window_publish(&w_, true);
        const WindowView v = window_view(&w_);
        ASSERT_EQ(ring_in_order(), std::vector<uint32_t>(v.buffer, v.buffer + kWindowSlots)) << "after a batch of " << batch;
    }
    // A total moved from outside makes the next publication copy the whole ring.
    record_many(10, 7);
    window_publish(&w_, true);
    w_.total_executions.store(total() + 3);
    record_many(20, 9);
    window_publish(&w_, true);
    window_publish(&w_, true);
    EXPECT_EQ(ring_in_order(), std::vector<uint32_t>(window_view(&w_).buffer, window_view(&w_).buffer + kWindowSlots));
}

class WindowWordTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        hold_clock();  // the worker would publish the window replaced here
        window_destroy(&vm()->rolling_window);
        ASSERT_TRUE(window_create(&vm()->rolling_window));
    }
    void TearDown() override {
        window_destroy(&vm()->rolling_window);
        VmTest::TearDown();
    }
};

TEST_F(WindowWordTest, PushesTheDiversityOfAFreshPublication) {
    RollingWindow* w = &vm()->rolling_window;
    for (uint32_t id : {5u, 5u, 5u, 7u, 7u, 5u}) {
        DictEntry e{};
        e.word_id = id;
        window_record(w, &e);
    }
    run("WINDOW-DIVERSITY");
    EXPECT_EQ(vm()->error, 0);
    ASSERT_EQ(vm()->dsp, 0);
    EXPECT_EQ(vm()->data_stack[0], 3);
    EXPECT_FALSE(window_is_stale(w));
    EXPECT_EQ(window_view(w).total, 6u);

    clear();
    vm()->dsp = kStackCells - 1;
    run("WINDOW-DIVERSITY");
    EXPECT_NE(vm()->error, 0);
    EXPECT_EQ(vm()->dsp, kStackCells - 1);
}

}  // namespace

// The interpreter loop records through its cursor: across the ring's end (twice),
// with the worker ticking, the window ends up exactly as if each word had been recorded alone.
using WindowLoopTest = VmTest;

TEST_F(WindowLoopTest, ALoopRecordsEveryDispatchInOrderAcrossTheRingsEnd) {
    run(": T 3000 0 DO DUP DROP LOOP ;");
    ASSERT_EQ(vm()->error, 0);
    RollingWindow* w = &vm()->rolling_window;
    const uint64_t before = w->total_executions.load();
    const uint32_t pos_before = w->write_pos;
    run("5 T DROP");
    ASSERT_EQ(vm()->error, 0);
    // LIT LIT (DO), 3000 times DUP DROP (LOOP), EXIT.
    constexpr uint64_t kDispatches = 3 + 3000 * 3 + 1;
    EXPECT_EQ(w->total_executions.load() - before, kDispatches);
    EXPECT_EQ(w->write_pos, (pos_before + kDispatches) % kWindowSlots);
    // The body: LIT 3000 LIT 0 (DO) DUP DROP (LOOP) offset EXIT.
    const auto* cells = reinterpret_cast<const DictEntry* const*>(vm()->memory + word("T")->data);
    const uint32_t pattern[] = {word("DUP")->word_id, word("DROP")->word_id, cells[7]->word_id};
    uint32_t slot = (w->write_pos - 1) & (kWindowSlots - 1);
    EXPECT_EQ(*window_slot(w, slot), word("EXIT")->word_id);
    for (uint32_t back = 0; back < kWindowSlots - 1; ++back) {
        slot = (slot - 1) & (kWindowSlots - 1);
        ASSERT_EQ(*window_slot(w, slot), pattern[2 - back % 3]) << "slot " << slot;
    }
}

// A word without an ID is run like any other but never recorded, and a word whose access TTL
// runs out is recorded once, before its re-check, whether it is EXIT or any other word.
TEST_F(WindowLoopTest, WordsWithoutAnIdAreNotRecordedAndARecheckRecordsOnce) {
    while (vm()->next_word_id < kMaxWordIds) ASSERT_NE(vm_create_word(vm(), "F", 1, [](VM*) {}), nullptr);
    run(": NOID 1+ ;  : T 0 100 0 DO NOID LOOP ;");
    ASSERT_EQ(vm()->error, 0);
    ASSERT_EQ(word("NOID")->word_id, kNoWordId);
    word("1+")->acl_ttl = 0;
    word("EXIT")->acl_ttl = 0;
    RollingWindow* w = &vm()->rolling_window;
    const uint64_t before = w->total_executions.load();
    run("T");
    ASSERT_EQ(vm()->error, 0);
    ASSERT_EQ(vm()->dsp, 0);
    EXPECT_EQ(vm()->data_stack[0], 100);
    // LIT LIT LIT (DO), 100 times NOID's 1+ and EXIT and (LOOP), T's EXIT.
    EXPECT_EQ(w->total_executions.load() - before, 4u + 100 * 3 + 1);
    const uint32_t exit_id = word("EXIT")->word_id;
    const uint32_t pattern[] = {word("1+")->word_id, exit_id, word("(LOOP)")->word_id};
    uint32_t slot = (w->write_pos - 1) & (kWindowSlots - 1);
    EXPECT_EQ(*window_slot(w, slot), exit_id);
    for (uint32_t back = 0; back < 300; ++back) {
        slot = (slot - 1) & (kWindowSlots - 1);
        ASSERT_EQ(*window_slot(w, slot), pattern[2 - back % 3]) << "slot " << slot;
    }
}
