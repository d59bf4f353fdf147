// INCLUDE under the two things that bound a line from outside it: a stop request from another
// thread and the step budget. A file must not become a way around either, and must leave nothing
// behind (its nesting level, its log context) once it has been stopped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "vm_fixture.h"

namespace {

using namespace std::chrono_literals;

class IncludeTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        char templ[] = "/tmp/kelvaroth-include-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        VmTest::TearDown();
    }
    // Writes a fixture file and returns its absolute name.
    std::string file(const char* name, const char* text) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    std::string dir_;
};

TEST_F(IncludeTest, AStopRequestEndsTheFileAndTheIncludingLineAndLeavesNothingBehind) {
    const std::string spin = file("spin.fs", ": SPIN BEGIN AGAIN ;\nSPIN\n1 .\n");
    std::thread requester([&] {
        std::this_thread::sleep_for(20ms);
        vm_request_stop(vm());
    });
    run("INCLUDE " + spin + " 7");
    requester.join();
    EXPECT_EQ(vm()->abort_requested, 1) << "the including line must end with the file";
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->dsp, -1) << "the rest of the including line ran";
    EXPECT_EQ(vm()->rsp, -1);
    vm_clear_stop(vm());
    clear();

    // The stopped file gave its nesting level back: a self-including file still goes 16 deep.
    const std::string self = file("self.fs", ("1+ INCLUDE " + dir_ + "/self.fs\n").c_str());
    std::string log;
    {
        LogCapture capture;
        log_set_level(LOG_ERROR);
        run("0 INCLUDE " + self);
        ASSERT_EQ(vm()->error, 1);
        clear();
        run("FOO");  // after the file: no context left on the thread
        log_set_level(LOG_NONE);
        log = log_messages(capture.text());
    }
    EXPECT_EQ(log, self + ":1: INCLUDE: nesting too deep (limit 16)\nUNKNOWN WORD: 'FOO'\n");
}

TEST_F(IncludeTest, EachLineOfAFileHasTheWholeBudgetButTheIncludingLineKeepsItsOwn) {
    // Three lines of about 50 dispatches each: more than the budget together, less each.
    const std::string three = file("three.fs",
                                   ": T 20 0 DO LOOP ;\nT T\nT T\nT T\n");
    vm_set_step_budget(vm(), 100);
    vm_rearm_step_budget(vm());
    run("INCLUDE " + three);
    EXPECT_EQ(vm()->error, 0) << "a file line was charged for the lines before it";
    clear();

    // Without its own budget given back after each file, a line that includes in a loop would
    // run on for ever under any budget.
    const std::string one = file("one.fs", "1 DROP\n");
    run(": AGAIN-AND-AGAIN 100000 0 DO S\" " + one + "\" INCLUDED LOOP ;");
    ASSERT_EQ(vm()->error, 0);
    vm_rearm_step_budget(vm());
    run("AGAIN-AND-AGAIN");
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->abort_requested, 1);
    vm_set_step_budget(vm(), 0);
}

}  // namespace
