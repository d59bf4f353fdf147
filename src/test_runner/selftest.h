// The built-in self-test suite: table-driven cases grouped by the word they exercise, run through
// the outer interpreter of the live VM and judged only by the VM error flag.
#pragma once
#include <cstdint>

struct VM;

// One case. A case that checks a value turns a wrong value into an error (for example with
// `0 SWAP /` after a comparison), since only the error flag is judged.
struct TestCase {
    const char* name;      // null ends the group early
    const char* input;     // one line of Forth source (may hold newlines); null runs nothing
    const char* expected;  // description of the expected outcome; only logged
    uint32_t kind;         // kCaseNormal, kCaseBoundary or kCaseError
    uint32_t expect_error;
    uint32_t implemented;  // 0: a stub, counted and never run
    uint32_t contract_flags;   // bit 0 asks for the contract check; 0 defers to the group
    uint32_t contract_rounds;  // below 1 means 4
};

enum : uint32_t { kCaseNormal = 0, kCaseBoundary = 1, kCaseError = 2 };

constexpr int kMaxGroupCases = 20;

struct WordTestGroup {
    const char* word;  // null ends a module's table
    TestCase cases[kMaxGroupCases];
    int32_t count;
    uint32_t contract_flags;
    uint32_t contract_rounds;
};

// How a table-driven module runs its groups.
enum class ContractMode { kNone, kOn, kOff };

// A module's table as the program carries it: every text in one pool, and the rows as offsets
// into it. A table of pointers would be patched by the loader at every start, one page at a time;
// this one is read only where the suite reads it. Built from the WordTestGroup rows at compile time
// (pack_table in test_runner/modules.h); table_group gives a row back.
constexpr uint32_t kNoText = 0xFFFFFFFFu;
struct PackedCase {
    uint32_t name, input, expected;  // pool offsets, kNoText for null
    uint32_t kind, expect_error, implemented, contract_flags, contract_rounds;
};
struct PackedGroup {
    uint32_t word;         // pool offset
    uint32_t first_case;   // index of its first case
    uint32_t stored;       // cases kept: the first min(count, kMaxGroupCases)
    int32_t count;
    uint32_t contract_flags;
    uint32_t contract_rounds;
};
struct PackedTableView {
    const char* pool;
    const PackedCase* cases;
    const PackedGroup* groups;
    uint32_t group_count;  // the groups before the end of the table
};

constexpr const char* packed_text(const char* pool, uint32_t at) { return at == kNoText ? nullptr : pool + at; }
// The table's group i as a row (its texts point into the pool); cases past the stored ones are empty.
constexpr WordTestGroup table_group(const PackedTableView& t, uint32_t i) {
    const PackedGroup& pg = t.groups[i];
    WordTestGroup g{packed_text(t.pool, pg.word), {}, pg.count, pg.contract_flags, pg.contract_rounds};
    for (uint32_t k = 0; k < pg.stored; ++k) {
        const PackedCase& c = t.cases[pg.first_case + k];
        g.cases[k] = TestCase{packed_text(t.pool, c.name), packed_text(t.pool, c.input), packed_text(t.pool, c.expected),
                              c.kind, c.expect_error, c.implemented, c.contract_flags, c.contract_rounds};
    }
    return g;
}

// A table-driven module: its texts and its table.
struct TableModule {
    const char* running_line;   // logged at INFO when the module starts
    const char* summary_name;   // in the closing "=== ... Summary" line
    const char* source_path;    // logged before every group; null logs nothing
    ContractMode contract;
    PackedTableView table;
    const char* note = nullptr;  // logged at note_level right after the running line, when set
    int note_level = 0;
};

using ModuleRoutine = void (*)(VM*);

struct ModuleEntry {
    const char* display_name;  // null ends the module table
    ModuleRoutine routine;
};

// The 23 modules in their order, ended by a null entry.
extern const ModuleEntry kSuiteModules[];

// The suite's counters, zeroed when the suite starts.
struct SuiteCounters {
    int tests_run;
    int tests_passed;
    int tests_failed;
    int tests_stubs;
    int tests_errors;  // never raised
    int contract_violations;
};
const SuiteCounters& suite_counters();
void suite_counters_reset();

// The --fail-fast choice: the first failing case ends the process with status 1.
void suite_set_fail_fast(bool on);

// Runs every module and logs the final summary. Whatever the cases change is put back afterwards
// (see selftest/sandbox.h); with hold_output, what they print is held back from the VM's output.
void run_suite(VM* vm, bool hold_output);

// The pieces, for the module routines and for tests.
void run_table_module(VM* vm, const TableModule& module);
// Both group runners: the plain one never checks contracts; the contract-capable one decides per
// case from the case, the group and the module default. Return nothing; they add to the counters.
void run_group(VM* vm, const WordTestGroup& group);
void run_group_contract(VM* vm, const WordTestGroup& group, uint32_t module_default);
// 0 passed, 1 failed, 2 stub.
int run_case(VM* vm, const char* word, const TestCase& tc);
// True when every perturbation round left the same stacks and error flag as the baseline run.
bool contract_check(VM* vm, const char* word, const char* input, uint32_t rounds);

// Interprets one line of a case. What the words log while doing so is shown only at TEST and DEBUG
// level, where every case is shown: at the levels a user runs with, the suite's expected errors
// would bury the lines that matter.
void suite_interpret(VM* vm, const char* line);
// The same for a case that calls the system directly: while alive, what the system logs is shown
// only at TEST and DEBUG level.
class SuiteLogMute {
public:
    SuiteLogMute();
    ~SuiteLogMute();
    SuiteLogMute(const SuiteLogMute&) = delete;
    SuiteLogMute& operator=(const SuiteLogMute&) = delete;

private:
    int saved_;
    bool muted_;
};

// Test-only: while set, the named case (word and case name) is judged failed whatever happened,
// so that --fail-fast can be shown without shipping a failing case. Null clears it.
void suite_force_failure(const char* word, const char* case_name);
