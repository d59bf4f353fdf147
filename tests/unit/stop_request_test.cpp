// Stop requests made from another thread while a line runs: each kind of running code ends at its
// next dispatch with the VM left consistent, a request stands until it is withdrawn, and the VM
// runs as before once it is.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "physics/heat.h"
#include "vm_fixture.h"

namespace {

using namespace std::chrono_literals;

// Lines that never end by themselves, one of each kind of running code.
struct EndlessLine {
    const char* what;
    const char* setup;  // interpreted first, must succeed
    const char* line;   // runs until stopped
    bool gate_open;     // run with the access gate open (the loop a re-check hook runs in)
    bool no_window = false;  // no dispatch records a word in the rolling window
} const kEndlessLines[] = {
    {"tight loop", ": SPIN BEGIN AGAIN ;", "SPIN", false},
    {"counted loops", ": SPIN BEGIN 1000 0 DO I DROP LOOP AGAIN ;", "SPIN", false},
    {"deep recursion (through DEFER, entered in place)",
     "DEFER D  : DOWN ?DUP IF 1- D THEN ;  ' DOWN IS D  : SPIN BEGIN 900 DOWN AGAIN ;", "SPIN", false},
    {"recursion through EXECUTE (nested host calls)",
     "VARIABLE XT  : DOWN ?DUP IF 1- XT @ EXECUTE THEN ;  ' DOWN XT !  : SPIN BEGIN 200 DOWN AGAIN ;",
     "SPIN", false},
    {"a DOES> part", ": SPINNER CREATE DOES> BEGIN AGAIN ;  SPINNER SPIN", "1 2 SPIN", false},
    {"a deferred word", "DEFER LATER  : LOOPS BEGIN AGAIN ;  ' LOOPS IS LATER", "LATER", false},
    {"access gate open", ": SPIN BEGIN AGAIN ;", "SPIN", true},
    {"no rolling window", ": SPIN BEGIN AGAIN ;", "SPIN", false, true},
};

class StopRequestTest : public VmTest {
protected:
    // Interprets `line` while another thread requests a stop after 20 ms. A line that does not
    // stop would run forever: after 10 s the process is ended with a message instead.
    std::chrono::milliseconds run_until_stopped(const std::string& line) {
        std::mutex m;
        std::condition_variable cv;
        bool returned = false;
        std::thread requester([&] {
            std::this_thread::sleep_for(20ms);
            vm_request_stop(vm());
            std::unique_lock<std::mutex> lock(m);
            if (!cv.wait_for(lock, 10s, [&] { return returned; })) {
                std::fprintf(stderr, "the line '%s' did not stop\n", line.c_str());
                std::abort();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        run(line);
        const auto took = std::chrono::steady_clock::now() - start;
        {
            std::lock_guard<std::mutex> lock(m);
            returned = true;
        }
        cv.notify_one();
        requester.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(took);
    }

    void expect_unwound(const char* what) {
        EXPECT_EQ(vm()->abort_requested, 1) << what;
        EXPECT_EQ(vm()->error, 0) << what;
        EXPECT_EQ(vm()->nest_sp, -1) << what;
        EXPECT_EQ(vm()->colon_depth, 0) << what;
        EXPECT_EQ(vm()->rsp, -1) << what << ": the return addresses of the stopped words stay behind";
    }

    // With the request withdrawn, definitions run and count their uses again.
    void expect_runs_again(const char* what) {
        vm_clear_stop(vm());
        clear();
        run(": FIVE 2 3 + ;  S\" FIVE\" FREEZE-WORD  : TEN FIVE FIVE + ;  TEN");  // frozen: no decay
        EXPECT_EQ(vm()->error, 0) << what;
        EXPECT_EQ(vm()->abort_requested, 0) << what;
        ASSERT_EQ(vm()->dsp, 0) << what;
        EXPECT_EQ(vm()->data_stack[0], 10) << what;
        EXPECT_EQ(heat_get(word("FIVE")), 4) << what << ": compiled twice, run twice";
    }
};

TEST_F(StopRequestTest, EveryKindOfRunningLineStops) {
    for (const EndlessLine& c : kEndlessLines) {
        renew();
        run(c.setup);
        ASSERT_EQ(vm()->error, 0) << c.what;
        vm()->emergency_console = c.gate_open ? 1 : 0;
        if (c.no_window) vm()->rolling_window.record_below = 0;  // as when the ring is missing
        const auto took = run_until_stopped(c.line);
        vm()->emergency_console = 0;
        EXPECT_LT(took, 2000ms) << c.what;
        expect_unwound(c.what);
        expect_runs_again(c.what);
    }
}

TEST_F(StopRequestTest, AStandingRequestEndsEveryLineUntilWithdrawn) {
    vm_request_stop(vm());
    run("1 2 3");
    EXPECT_EQ(vm()->dsp, -1) << "not even numbers are taken";
    EXPECT_EQ(vm()->abort_requested, 1);
    // Clearing the abort flag, as the REPL does after a line, does not clear the request.
    clear();
    run(": T 4 ;");
    EXPECT_EQ(find("T"), nullptr);
    EXPECT_EQ(vm()->abort_requested, 1);
    expect_runs_again("after a standing request");
}

// The inner loop finds a request through the compare of the tick with each entry's last decay:
// a dispatch that found it must leave the entry behind, or the next dispatch of the same word
// would pass, and a loop whose abort flag was reset (an access re-check puts its caller's flags
// back) would run on.
TEST_F(StopRequestTest, TheRequestStaysVisibleToEveryLaterDispatch) {
    hold_clock();  // only the request moves the tick here
    DictEntry* e = word("DUP");
    ASSERT_TRUE(heat_catch_up(vm(), e));
    vm_request_stop(vm());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(heat_catch_up(vm(), e)) << i;
        EXPECT_EQ(vm()->abort_requested, 1) << i;
        vm()->abort_requested = 0;
    }
    EXPECT_FALSE(heat_touch(vm(), e)) << "the outer interpreter's touch";
    clear();
    vm_clear_stop(vm());
    EXPECT_TRUE(heat_catch_up(vm(), e));
    EXPECT_EQ(e->last_decay_tick.load(), vm()->heartbeat_ticks.load()) << "caught up once withdrawn";
    EXPECT_EQ(vm()->abort_requested, 0);
}

// A step budget ends the same lines on its own, after exactly the dispatches it allows, with one
// ERROR line; the line after it runs with the budget whole again.
TEST_F(StopRequestTest, AStepBudgetEndsEveryKindOfEndlessLine) {
    for (const EndlessLine& c : kEndlessLines) {
        renew();
        run(c.setup);
        ASSERT_EQ(vm()->error, 0) << c.what;
        vm()->emergency_console = c.gate_open ? 1 : 0;
        vm_set_step_budget(vm(), 5000);
        std::string log;
        {
            LogCapture capture;
            log_set_level(LOG_ERROR);
            run(c.line);
            log_set_level(LOG_NONE);
            log = log_messages(capture.text());
        }
        vm()->emergency_console = 0;
        EXPECT_EQ(log, "Step budget exhausted: line stopped after 5000 dispatches\n") << c.what;
        EXPECT_EQ(vm()->error, 1) << c.what;
        EXPECT_EQ(vm()->abort_requested, 1) << c.what;
        EXPECT_EQ(vm()->nest_sp, -1) << c.what;
        EXPECT_EQ(vm()->colon_depth, 0) << c.what;
        vm_set_step_budget(vm(), 0);
        expect_runs_again(c.what);
    }
}

TEST_F(StopRequestTest, TheStepBudgetCountsEveryDispatchOfTheLine) {
    // Z at the prompt: Z itself, then LIT, DROP and EXIT inside it.
    run(": Z 1 DROP ;");
    ASSERT_EQ(vm()->error, 0);
    for (const uint64_t budget : {4u, 3u}) {
        vm_set_step_budget(vm(), budget);
        run("Z");
        EXPECT_EQ(vm()->error, budget == 3u ? 1 : 0) << budget;
        clear();
    }
    // Each line starts with the whole budget again; without the re-arm the second would fail.
    vm_set_step_budget(vm(), 4);
    for (int line = 0; line < 2; ++line) {
        vm_rearm_step_budget(vm());
        run("Z");
        EXPECT_EQ(vm()->error, 0) << line;
    }
    vm_set_step_budget(vm(), 0);
    run(": LONG 100000 0 DO LOOP ;  LONG");
    EXPECT_EQ(vm()->error, 0) << "no budget: no limit";
}

// Words whose own loop runs as long as a number says stop as a line of endless dispatches does:
// at a stop request, and when each of their steps is counted against the budget.
TEST_F(StopRequestTest, WordsThatLoopByCountStopByRequestAndByBudget) {
    const char* const lines[] = {"4611686018427 SPACES", "4611686018427 COMPARE-LOOKUPS",
                                 "4611686018427 BENCH-DICT-LOOKUP", "1 2147483647 .R"};
    for (const char* line : lines) {
        OutCapture out(vm());
        vm_set_step_budget(vm(), 2000);
        run(line);
        EXPECT_EQ(vm()->error, 1) << line;
        EXPECT_EQ(vm()->abort_requested, 1) << line;
        clear();
        vm_set_step_budget(vm(), 0);
        const auto took = run_until_stopped(line);
        EXPECT_LT(took, 2000ms) << line;
        EXPECT_EQ(vm()->abort_requested, 1) << line;
        vm_clear_stop(vm());
        clear();
    }
}

}  // namespace
