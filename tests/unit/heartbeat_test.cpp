// The heartbeat: the worker's clock, its idle pause, the inline fallback and the clock words.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "physics/heartbeat.h"
#include "physics/inference.h"
#include "vm_fixture.h"

namespace {

uint64_t ticks(VM* vm) { return vm->heartbeat_ticks.load(); }

// A VM with the heartbeat worker that vm_init started.
class HeartbeatTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        ASSERT_NE(vm()->heartbeat_worker, nullptr);
    }
};

// A VM whose worker could not be started: it ticks on the interpreter thread.
class InlineHeartbeatTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        hold_clock();
        heartbeat_fail_thread_creation(true);
        log_set_level(LOG_WARN);
        LogCapture log;
        heartbeat_start(vm());
        warnings_ = log.text();
        log_set_level(LOG_NONE);
        heartbeat_fail_thread_creation(false);
    }
    std::string warnings_;
};

TEST_F(HeartbeatTest, TheWorkerTicksUntilItIsStopped) {
    ASSERT_NE(vm()->heartbeat_worker, nullptr);
    const uint64_t before = ticks(vm());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(ticks(vm()), before);
    heartbeat_stop(vm());
    EXPECT_EQ(vm()->heartbeat_worker, nullptr);
    const uint64_t stopped = ticks(vm());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ticks(vm()), stopped);
}

// The teardown stops the worker before it releases what the worker reads: VMs torn down while
// the worker ticks at its fastest leave nothing behind (the sanitizer builds see any use after
// release).
TEST_F(HeartbeatTest, TeardownStopsTheWorkerBeforeReleasingItsRecords) {
    for (int i = 0; i < 30; ++i) {
        heartbeat_set_period(vm(), kTickPeriodFloorNs);
        vm()->last_reorg_ns.store(0);
        run(": W 200 0 DO I DROP LOOP ; W W");
        ASSERT_EQ(vm()->error, 0);
        vm_teardown(vm());
        EXPECT_EQ(vm()->heartbeat_worker, nullptr);
        EXPECT_EQ(vm()->rolling_window.history, nullptr);
        EXPECT_EQ(vm()->hotwords_cache, nullptr);
        renew();
        ASSERT_NE(vm()->heartbeat_worker, nullptr);
    }
}

TEST_F(HeartbeatTest, AnIdlePauseIsCreditedAtLeastAtTheTickPeriod) {
    heartbeat_idle_begin(vm());
    const uint64_t before = ticks(vm());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    heartbeat_idle_end(vm());
    const auto paused = std::chrono::steady_clock::now() - start;
    // Wait for the worker to wake and credit the pause.
    for (int i = 0; i < 200 && ticks(vm()) - before < 100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t at_period = std::chrono::duration_cast<std::chrono::nanoseconds>(paused).count() / kTickPeriodInitialNs;
    EXPECT_GE(ticks(vm()) - before, at_period * 9 / 10);
}

// Dispatch-heavy work, dictionary changes and lookups through the cache while the worker ticks at
// its fastest period, reorganising the buckets as often as it can: every result stays exact (and
// the thread sanitizer build finds no race).
TEST_F(HeartbeatTest, DispatchHeavyWorkRacesTheFastestTicks) {
    // The mode selector would switch the cache off for most of the run: the worker ticks without
    // it, so that the lookups go through the cache throughout.
    hold_clock();
    struct Detached {
        VM* vm;
        L8State* selector;
        ~Detached() {
            heartbeat_stop(vm);
            vm->l8_state = selector;
        }
    } detached{vm(), vm()->l8_state};
    vm()->l8_state = nullptr;
    heartbeat_start(vm());
    ASSERT_NE(vm()->heartbeat_worker, nullptr);
    // Past the new worker's first ticks, as at the start of every test.
    for (const uint64_t started = ticks(vm()); ticks(vm()) - started < 2;) std::this_thread::yield();
    heartbeat_set_period(vm(), kTickPeriodFloorNs);
    vm()->hotwords_cache->cache_enabled.store(1);
    run(": SQ DUP * ;  : ACC 0 SWAP 0 DO I SQ + LOOP ;");
    ASSERT_EQ(vm()->error, 0);
    const uint64_t t0 = ticks(vm());
    constexpr int kRounds = 200;
    // A worker just started may get little of a busy machine at first: the work goes on until it
    // has ticked beside it a few times.
    for (int r = 0; r < kRounds || (ticks(vm()) - t0 <= 10 && r < 10 * kRounds); ++r) {
        vm()->last_reorg_ns.store(0);  // the next tick reorganises and decides again
        const std::string n = std::to_string(r);
        // WAIT runs the inference engine on this thread while the worker may run it too.
        run(": W" + n + " ACC ;  : X" + n + " ; IMMEDIATE  1000 W" + n + "  WINDOW-DIVERSITY DROP  FORGET X" + n +
            "  1500 WAIT");
        ASSERT_EQ(vm()->error, 0) << "round " << r;
        ASSERT_EQ(vm()->dsp, 0) << "round " << r;
        ASSERT_EQ(vm()->data_stack[0], 332833500) << "round " << r;  // 0^2 + ... + 999^2
        clear();
    }
    // The last request to reorganise is served within a few ticks.
    for (int i = 0; i < 5000 && vm()->last_reorg_ns.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    heartbeat_stop(vm());
    EXPECT_NE(vm()->last_reorg_ns.load(), 0u);
    EXPECT_GT(ticks(vm()) - t0, 10u);  // the worker ticked all along
    EXPECT_GT(vm()->rolling_window.adaptive_checks, 0u);
}

TEST_F(InlineHeartbeatTest, WithoutAWorkerEvery256thExecutedWordTicks) {
    EXPECT_NE(warnings_.find("WARN: \x1b[0mheartbeat: pthread_create failed (11), falling back to inline mode"),
              std::string::npos)
        << warnings_;
    ASSERT_EQ(vm()->heartbeat_worker, nullptr);
    vm()->inline_tick_counter = 0;
    const uint64_t before = ticks(vm());
    for (int i = 0; i < 255; ++i) heartbeat_count_word(vm());
    EXPECT_EQ(ticks(vm()), before);
    heartbeat_count_word(vm());
    EXPECT_EQ(ticks(vm()), before + 1);
    EXPECT_EQ(vm()->inline_tick_counter, 0u);
}

TEST_F(InlineHeartbeatTest, WaitMovesTheClockOnly) {
    const uint64_t t0 = ticks(vm());
    for (int64_t n : {0, -5}) {
        vm_push(vm(), n);
        w_wait(vm());
    }
    EXPECT_EQ(ticks(vm()), t0);
    EXPECT_EQ(vm()->error, 0);
    vm_push(vm(), 1000);
    w_wait(vm());
    EXPECT_EQ(ticks(vm()), t0 + 1000);
    w_heartbeat_ticks_fetch(vm());
    ASSERT_EQ(vm()->dsp, 0);
    EXPECT_EQ(static_cast<uint64_t>(vm()->data_stack[0]), t0 + 1000);
    clear();
    // A huge wait must not take as many steps as it moves the clock.
    vm_push(vm(), 1000000000000);
    w_wait(vm());
    EXPECT_EQ(ticks(vm()), t0 + 1000 + 1000000000000ull);
}

TEST_F(InlineHeartbeatTest, AHugeWaitOverAWarmWindowEndsOnceTheRunsSettle) {
    // Due runs over a warm window: the first is a full one, the later ones find the same heats and
    // stop early, lengthening the period each time; once it is at its ceiling they would repeat.
    run(": WORK 3000 0 DO I DROP LOOP ; WORK");
    ASSERT_EQ(vm()->error, 0);
    const uint64_t t0 = ticks(vm());
    vm_push(vm(), 1000000000000);
    w_wait(vm());
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(ticks(vm()), t0 + 1000000000000ull);
    EXPECT_EQ(vm()->tick_period_ns.load(), kTickPeriodCeilingNs);
    const InferenceOutputs* out = inference_outputs_peek(vm());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->early_exit.load(), 1u);
    EXPECT_EQ(out->slope_fit_quality_q48.load(), 0xCCCDu);  // the first run was a full one
}

TEST_F(InlineHeartbeatTest, WaitOnAnEmptyStackSaysSo) {
    log_set_level(LOG_ERROR);
    LogCapture log;
    w_wait(vm());
    EXPECT_EQ(vm()->error, 1);
    EXPECT_NE(log.text().find("WAIT: stack underflow"), std::string::npos);
}

}  // namespace
