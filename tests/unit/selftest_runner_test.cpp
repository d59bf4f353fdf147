// The suite's runner on small tables of its own: the lines it logs at TEST level, how it judges
// and counts, the contract check, and the dictionary cut at the end of a group.
#include <gtest/gtest.h>

#include <string>

#include "blocks/block_layer.h"
#include "diag_modes.h"
#include "test_runner/modules.h"
#include "test_runner/selftest.h"
#include "physics/heartbeat.h"
#include "vm_fixture.h"

namespace {

constexpr WordTestGroup kGroups[] = {
    group("+", {ok("basic", "2 3 + 5 = 0 SWAP /", "Should leave 5"),
                err("underflow", "+", "Should error: stack underflow"),
                stub("keyboard", "KEY", "Would wait for a key")}),
    group(":", {ok("defines", ": TEMP-WORD 7 ;  TEMP-WORD 7 = 0 SWAP /", "Should define TEMP-WORD")}),
    group("HEAT-PERCENTILES", {ok("depends", "HEAT-PERCENTILES", "Should leave the three percentiles")}),
    kEndOfTable,
};

constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);
constexpr TableModule kModule{"Running Sample Tests...", "Sample", "sample/path", ContractMode::kOn, kPacked.view()};

class SelftestRunner : public VmTest {
protected:
    void TearDown() override {
        suite_force_failure(nullptr, nullptr);
        VmTest::TearDown();
    }
    // Runs the sample module at the given level; returns the log messages.
    std::string run_sample(int level) {
        LogCapture log;
        OutCapture out(vm());
        log_set_level(level);
        suite_counters_reset();
        run_table_module(vm(), kModule);
        log_set_level(LOG_NONE);
        return log_messages(log.text());
    }
};

// The packed form the program carries gives back every row as written: texts, kinds, flags, and
// a null text as null. The shipped tables are checked through it by the suite's own table tests.
TEST(SelftestPacking, PackedRowsReadBackAsWritten) {
    constexpr WordTestGroup kRows[] = {
        group("W1", {ok("a", "1 DROP", "fine"), err("b", "DROP", nullptr), stub("c", nullptr, "later")}),
        []() constexpr {
            WordTestGroup g = group("W2", {edge("d", "0 DROP", "edge")});
            g.cases[0].contract_flags = 1;
            g.cases[0].contract_rounds = 7;
            g.contract_flags = 1;
            g.contract_rounds = 3;
            return g;
        }(),
        kEndOfTable,
    };
    constexpr auto kRowsPacked = pack_table<packed_sizes(kRows)>(kRows);
    const PackedTableView view = kRowsPacked.view();
    ASSERT_EQ(view.group_count, 2u);
    auto same = [](const char* a, const char* b) { return a == nullptr ? b == nullptr : b != nullptr && std::string(a) == b; };
    for (uint32_t i = 0; i < view.group_count; ++i) {
        const WordTestGroup g = table_group(view, i);
        const WordTestGroup& want = kRows[i];
        EXPECT_TRUE(same(g.word, want.word));
        EXPECT_EQ(g.count, want.count);
        EXPECT_EQ(g.contract_flags, want.contract_flags);
        EXPECT_EQ(g.contract_rounds, want.contract_rounds);
        for (int k = 0; k < kMaxGroupCases; ++k) {
            const TestCase& c = g.cases[k];
            const TestCase& w = want.cases[k];
            EXPECT_TRUE(same(c.name, w.name) && same(c.input, w.input) && same(c.expected, w.expected))
                << want.word << " case " << k;
            EXPECT_EQ(c.kind, w.kind);
            EXPECT_EQ(c.expect_error, w.expect_error);
            EXPECT_EQ(c.implemented, w.implemented);
            EXPECT_EQ(c.contract_flags, w.contract_flags);
            EXPECT_EQ(c.contract_rounds, w.contract_rounds);
        }
    }
}

TEST_F(SelftestRunner, JudgesCountsAndLogsEveryCaseAtTestLevel) {
    const std::string lines = run_sample(LOG_TEST);
    const SuiteCounters& c = suite_counters();
    EXPECT_EQ(c.tests_run, 5);
    EXPECT_EQ(c.tests_passed, 3);
    EXPECT_EQ(c.tests_failed, 1);  // HEAT-PERCENTILES answers differently under perturbation
    EXPECT_EQ(c.tests_stubs, 1);
    EXPECT_EQ(c.contract_violations, 1);

    // The status lines carry their own time stamp; everything else is a plain log message.
    const std::string expected_head =
        "Running Sample Tests...\n"
        "\xe2\x96\xb6 Testing module: sample/path\n"
        "Testing word: +\n"
        "------------------------\n"
        "  Running +.basic: 2 3 + 5 = 0 SWAP /\n"
        "    Test passed\n";
    EXPECT_EQ(lines.substr(0, expected_head.size()), expected_head);
    EXPECT_NE(lines.find("Testing +            ... \x1b[32mPASS\x1b[0m\n"), std::string::npos);
    EXPECT_NE(lines.find("    Expected: Should leave 5\n"), std::string::npos);
    // At TEST level the words' own lines show too: the underflow's message comes before the verdict.
    const size_t underflow = lines.find("  Running +.underflow: +\n");
    ASSERT_NE(underflow, std::string::npos);
    EXPECT_NE(lines.find("    Expected error occurred\n", underflow), std::string::npos);
    EXPECT_NE(lines.find("Testing +            ... \x1b[33mSKIP\x1b[0m\n"), std::string::npos);
    EXPECT_NE(lines.find("  +: 2 passed, 0 failed, 1 stubs, 0 errors\n"), std::string::npos);
    EXPECT_NE(lines.find("[A4' CONTRACT] VIOLATION: HEAT-PERCENTILES 'HEAT-PERCENTILES' result changed under "
                         "physics perturbation (round 0)\n  baseline dsp=2  fuzzed dsp=2\n"),
              std::string::npos);
    EXPECT_NE(lines.find("  HEAT-PERCENTILES: 0 passed, 1 failed, 0 stubs, 0 errors\n"), std::string::npos);
    EXPECT_NE(lines.find("=== Sample Summary: 0 passed, 0 failed, 0 skipped, 0 errors ===\n"), std::string::npos);
}

TEST_F(SelftestRunner, InfoLevelShowsTheModuleLineOnlyAndAGroupDropsWhatItsCasesDefined) {
    const DictEntry* latest = vm()->latest;
    const uint64_t here = vm()->here;
    const std::string lines = run_sample(LOG_INFO);
    // The contract violation is an error: it shows at every level but none.
    EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "Running Sample Tests...\n");
    EXPECT_EQ(lines.find("Testing"), std::string::npos);
    EXPECT_EQ(find("TEMP-WORD"), nullptr);
    EXPECT_EQ(vm()->latest, latest);
    EXPECT_EQ(vm()->here, here);
}

TEST_F(SelftestRunner, AFailingCaseLogsItsInputAndExpectationAndRestoresTheVm) {
    suite_force_failure("+", "basic");
    const std::string lines = run_sample(LOG_ERROR);
    EXPECT_EQ(suite_counters().tests_failed, 2) << lines;
    EXPECT_NE(lines.find("    Unexpected VM error: 0\nTest failed: +.basic\nInput: 2 3 + 5 = 0 SWAP /\n"
                         "Expected: Should leave 5\n"),
              std::string::npos);
    EXPECT_EQ(vm()->error, 0);
}

TEST(SelftestFailFast, TheFirstFailureEndsTheProcessAfterTheDump) {
    VM* vm = new VM();
    wiring_install();
    vm_init(vm);
    ASSERT_EQ(vm->error, 0);
    // The death test forks: a worker holding the dictionary lock at that moment would leave the
    // child waiting for it forever.
    heartbeat_stop(vm);
    log_set_level(LOG_ERROR);
    EXPECT_EXIT(
        {
            suite_set_fail_fast(true);
            suite_force_failure("+", "basic");
            run_table_module(vm, kModule);
        },
        ::testing::ExitedWithCode(1),
        "\\[TEST-RUNNER\\] FAIL in \\+\\.basic[^\n]*\n[^\n]*\\[TEST-RUNNER\\] Input: 2 3 \\+ 5 = 0 SWAP /[^\n]*\n"
        "[^\n]*\\[TEST-RUNNER\\] Reason: assertion failed[^\n]*\n"
        "[^\n]*\\[TEST-RUNNER\\] abort @ v3/src/test_runner/test_common:119 \\(assertion failed\\)");
    log_set_level(LOG_NONE);
    vm_teardown(vm);
    delete vm;
}

TEST_F(SelftestRunner, ContractCheckComparesTheCellsLeftOnTheStack) {
    EXPECT_TRUE(contract_check(vm(), "+", "5 7 +", 0));
    EXPECT_TRUE(contract_check(vm(), "+", nullptr, 1));
    LogCapture log;
    log_set_level(LOG_ERROR);
    suite_counters_reset();
    EXPECT_FALSE(contract_check(vm(), "HEAT-PERCENTILES", "HEAT-PERCENTILES", 2));
    log_set_level(LOG_NONE);
    EXPECT_EQ(suite_counters().contract_violations, 1);
    // Whatever the rounds did, the stacks are empty and the fields are back.
    EXPECT_EQ(vm()->dsp, -1);
    EXPECT_EQ(vm()->error, 0);
}

// --doe ends with status 2 exactly when the error flag is set at its end, and logs nothing.
TEST_F(SelftestRunner, DoeStatusFollowsTheErrorFlag) {
    blk_layer_init(vm(), nullptr);
    LogCapture log;
    OutCapture out(vm());
    // Any level the user chose (ERROR here: the heartbeat logs nothing there meanwhile).
    log_set_level(LOG_ERROR);
    EXPECT_EQ(diag_run_doe(vm()), 0);
    EXPECT_EQ(log_get_level(), LOG_NONE);
    vm()->error = 1;  // as a failed PHYSICS-RESET-STATS would leave it
    EXPECT_EQ(diag_run_doe(vm()), 2);
    EXPECT_EQ(log.text(), "");
    EXPECT_NE(out.text(), "");  // what the cases print still reaches the output
    blk_layer_shutdown();
}

}  // namespace
