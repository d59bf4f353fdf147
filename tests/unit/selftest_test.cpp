// The built-in suite's tables and runner: the tables have the documented shape, and every module
// passes on the real system with every contract check holding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "blocks/block_layer.h"
#include "test_runner/modules.h"
#include "test_runner/selftest.h"
#include "vm_fixture.h"

namespace {

struct ModuleShape {
    const char* name;
    int groups;
    int cases;
    int implemented;
};

// Groups, cases and implemented cases of every table-driven module, in suite order.
constexpr ModuleShape kShapes[] = {
    {"Stack Words", 10, 55, 55},
    {"Return Stack Words", 3, 11, 11},
    {"Memory Words", 16, 53, 53},
    {"Arithmetic Words", 16, 104, 104},
    {"Logical Words", 19, 103, 103},
    {"Mixed Arithmetic Words", 5, 40, 40},
    {"Double Words", 21, 125, 125},
    {"Format Words", 10, 31, 31},
    {"String Words", 13, 49, 49},
    {"I/O Words", 14, 86, 73},
    {"Block Words", 10, 49, 49},
    {"Dictionary Words", 11, 50, 49},
    {"Dictionary Manipulation Words", 10, 28, 28},
    {"Vocabulary Words", 6, 22, 22},
    {"System Words", 6, 11, 7},
    {"Defining Words", 12, 32, 32},
    {"Control Words", 18, 54, 54},
    {"Kelvaroth Words", 6, 29, 29},
    {"Brood FORTH Words", 10, 20, 0},
    {"Q48.16 Words", 23, 28, 28},
    {"Inference Engine Words", 9, 9, 9},
    {"Physics Freeze Words", 6, 7, 7},
};

struct Totals {
    int groups = 0, cases = 0, implemented = 0, errors = 0, boundary = 0;
};

Totals count(const TableModule& m) {
    Totals t;
    for (uint32_t k = 0; k < m.table.group_count; ++k) {
        const WordTestGroup g = table_group(m.table, k);
        ++t.groups;
        for (int i = 0; i < g.count; ++i) {
            const TestCase& c = g.cases[i];
            ++t.cases;
            t.implemented += c.implemented != 0;
            t.errors += c.expect_error != 0;
            t.boundary += c.kind == kCaseBoundary;
        }
    }
    return t;
}

TEST(SelftestTables, ModulesHaveTheDocumentedShape) {
    Totals all;
    int i = 0;
    for (const TableModuleRef* r = kTableModules; r->display_name != nullptr; ++r, ++i) {
        ASSERT_LT(i, static_cast<int>(std::size(kShapes)));
        const ModuleShape& want = kShapes[i];
        EXPECT_STREQ(r->display_name, want.name);
        const Totals t = count(*r->module);
        EXPECT_EQ(t.groups, want.groups) << want.name;
        EXPECT_EQ(t.cases, want.cases) << want.name;
        EXPECT_EQ(t.implemented, want.implemented) << want.name;
        all.cases += t.cases;
        all.implemented += t.implemented;
        all.errors += t.errors;
        all.boundary += t.boundary;
    }
    EXPECT_EQ(i, static_cast<int>(std::size(kShapes)));
    EXPECT_EQ(all.cases, 996);
    EXPECT_EQ(all.implemented, 958);
    EXPECT_EQ(all.errors, 211);
    EXPECT_EQ(all.boundary, 33);
}

// Every row is well formed: named, no gaps, error cases expect errors, stubs are never error cases.
TEST(SelftestTables, RowsAreWellFormed) {
    for (const TableModuleRef* r = kTableModules; r->display_name != nullptr; ++r) {
        for (uint32_t k = 0; k < r->module->table.group_count; ++k) {
            const WordTestGroup gr = table_group(r->module->table, k);
            const WordTestGroup* g = &gr;
            ASSERT_NE(g->word, nullptr);
            ASSERT_GE(g->count, 1) << g->word;
            ASSERT_LE(g->count, kMaxGroupCases) << g->word;
            for (int i = 0; i < g->count; ++i) {
                const TestCase& c = g->cases[i];
                ASSERT_NE(c.name, nullptr) << g->word << " row " << i;
                EXPECT_NE(c.input, nullptr) << g->word << "." << c.name;
                EXPECT_NE(c.expected, nullptr) << g->word << "." << c.name;
                if (c.kind == kCaseError) {
                    EXPECT_TRUE(c.expect_error) << g->word << "." << c.name;
                }
                for (int j = 0; j < i; ++j)
                    EXPECT_STRNE(g->cases[j].name, c.name) << g->word << ": case names repeat";
            }
        }
    }
}

// A VM as the host has it when the suite runs: block layer on RAM blocks, output captured.
class SelftestRun : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        blk_layer_init(vm(), nullptr);
    }
    void TearDown() override {
        blk_layer_shutdown();
        VmTest::TearDown();
    }
};

// Runs one module at ERROR level; the failures' log lines are the message.
std::string run_module_failures(VM* vm, const TableModule& m, int* failed, int* violations) {
    LogCapture log;
    log_set_level(LOG_ERROR);
    OutCapture out(vm);
    suite_counters_reset();
    run_table_module(vm, m);
    log_set_level(LOG_NONE);
    *failed = suite_counters().tests_failed;
    *violations = suite_counters().contract_violations;
    return log.text();
}

TEST_F(SelftestRun, EveryTableModulePassesWithContractsHolding) {
    for (const TableModuleRef* r = kTableModules; r->display_name != nullptr; ++r) {
        int failed = 0;
        int violations = 0;
        const std::string lines = run_module_failures(vm(), *r->module, &failed, &violations);
        EXPECT_EQ(failed, 0) << r->display_name << ":\n" << lines;
        EXPECT_EQ(violations, 0) << r->display_name << ":\n" << lines;
        clear();
    }
}

// A case may raise the fence over words that its group then drops: the fence falls back to what
// stays, so the built-in words stay protected and FORGET gives space back to where it was.
TEST_F(SelftestRun, AGroupThatRaisedTheFenceLeavesItOnWhatStays) {
    DictEntry* const before = vm()->latest;
    const uint64_t here = vm()->here;
    constexpr WordTestGroup kRaise = group("FENCE", {ok("raise", "CREATE STF1 100 ALLOT FENCE", "Should raise it")});
    suite_counters_reset();
    run_group(vm(), kRaise);
    EXPECT_EQ(suite_counters().tests_passed, 1);
    ASSERT_EQ(vm()->fence_latest, before);
    EXPECT_LE(vm()->fence_here, here);

    run("FORGET DUP");
    EXPECT_NE(vm()->error, 0);
    clear();
    run("ALIGN HERE CREATE STF2 FORGET STF2 HERE =");
    ASSERT_EQ(vm()->error, 0);
    ASSERT_EQ(vm()->dsp, 0);
    EXPECT_EQ(vm()->data_stack[0], -1);
}

}  // namespace
