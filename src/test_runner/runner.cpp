// Running cases and groups, the contract check and the suite's counters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "log.h"
#include "physics/perturb.h"
#include "test_runner/selftest.h"
#include "time_source.h"
#include "vm/crash.h"
#include "vm/forget.h"
#include "vm/interpret.h"
#include "vm/vm.h"

namespace {

// Zeroed by suite_counters_reset. The per-case tallies are added once per group by
// add_to_counters, and contract_violations is raised directly by contract_check.
SuiteCounters g_counters;
bool g_fail_fast = false;
// Both must be set and both must match by strcmp for a case to be forced to fail;
// suite_force_failure with nulls disables it.
const char* g_forced_word = nullptr;
const char* g_forced_case = nullptr;

// ANSI terminal escape sequences for the verdict colours.
constexpr const char* kReset = "\033[0m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kYellow = "\033[33m";

// The coloured one-line verdict on standard error, shown at TEST and DEBUG level only.
void status_line(const char* word, const char* colour, const char* verdict) {
    // At any other level the verdict line is dropped before the time is read or formatted.
    const int level = log_get_level();
    if (level != LOG_TEST && level != LOG_DEBUG) return;
    const TimeSource* ts = time_source();
    char when[32];
    ts->format_time_of_day(ts->realtime_ns(), when, sizeof when, 1);
    log_raw("\033[35m[%s] TEST: %sTesting %-12s ... %s%s%s\n", when, kReset, word, colour, verdict, kReset);
}

bool forced_failure(const char* word, const char* case_name) {
    return g_forced_word != nullptr && std::strcmp(word, g_forced_word) == 0 && g_forced_case != nullptr &&
           std::strcmp(case_name, g_forced_case) == 0;
}

// What a case may have left behind that the next one must not inherit.
void clear_case_leftovers(VM* vm) {
    // Without this, an EXIT or ABORT flag or an open definition left by one case would still be in
    // effect when the next case is interpreted.
    vm->exit_requested = 0;
    vm->abort_requested = 0;
    vm->current_definition = nullptr;
    vm->current_word = nullptr;
}

// A saved 0 means no error was pending, so the flag is cleared through vm_clear_error; any other
// saved code is written back as it was.
void restore_error(VM* vm, int32_t saved_error) {
    if (saved_error == 0) {
        vm_clear_error(vm);
    } else {
        vm->error = saved_error;
    }
}

// Logs the failing word and case, the input, and the reason, dumps the VM state, then ends the
// process with status 1. It never returns.
[[noreturn]] void fail_fast_exit(VM* vm, const char* word, const TestCase& tc) {
    if (word != nullptr && word[0] != '\0') {
        if (tc.name[0] != '\0') {
            log_message(LOG_ERROR, "[TEST-RUNNER] FAIL in %s.%s", word, tc.name);
        } else {
            log_message(LOG_ERROR, "[TEST-RUNNER] FAIL in %s", word);
        }
    }
    if (tc.input != nullptr && tc.input[0] != '\0') log_message(LOG_ERROR, "[TEST-RUNNER] Input: %s", tc.input);
    log_message(LOG_ERROR, "[TEST-RUNNER] Reason: %s", "assertion failed");
    log_message(LOG_ERROR, "[TEST-RUNNER] abort @ %s:%d (%s)", "v3/src/test_runner/test_common", 119,
                "assertion failed");
    std::fflush(stdout);
    vm_state_dump(vm, "assertion failed");
    std::exit(1);
}

// The live data-stack cells, the stack pointers and the error flag after one run of an input.
struct Outcome {
    // Only the first dsp+1 cells are filled; an empty stack has dsp -1 and no filled cells.
    int64_t cells[kStackCells];
    int64_t dsp;
    int64_t rsp;
    int32_t error;
};

// Every contract run starts from the same empty stacks and cleared flags, so any difference
// between runs comes from the perturbation alone.
void fresh_start(VM* vm) {
    vm_clear_error(vm);
    vm_reset_stacks(vm);
    vm->exit_requested = 0;
    vm->abort_requested = 0;
}

void run_and_capture(VM* vm, const char* input, Outcome* out) {
    if (input != nullptr) suite_interpret(vm, input);
    // Only the cells up to dsp are ever compared: clearing the rest would cost more than the case.
    if (vm->dsp >= 0) std::memcpy(out->cells, vm->data_stack, static_cast<size_t>(vm->dsp + 1) * sizeof(int64_t));
    out->dsp = vm->dsp;
    out->rsp = vm->rsp;
    out->error = vm->error;
}

bool same_outcome(const Outcome& a, const Outcome& b) {
    // The stack pointers and error flag are compared first; the cells are compared only up to a
    // shared dsp, and not at all when both stacks are empty.
    if (a.dsp != b.dsp || a.rsp != b.rsp || a.error != b.error) return false;
    return a.dsp < 0 || std::memcmp(a.cells, b.cells, static_cast<size_t>(a.dsp + 1) * sizeof(int64_t)) == 0;
}

void add_to_counters(int passed, int failed, int stubs) {
    // Stubs count as run, so tests_run equals passed plus failed plus stubs.
    g_counters.tests_run += passed + failed + stubs;
    g_counters.tests_passed += passed;
    g_counters.tests_failed += failed;
    g_counters.tests_stubs += stubs;
}

// Both runners: with_contracts selects the contract-capable one.
void run_group_impl(VM* vm, const WordTestGroup& group, bool with_contracts, uint32_t module_default) {
    LOG_IF(LOG_TEST, "Testing word: %s", group.word);
    LOG_IF(LOG_TEST, "------------------------");
    // The dictionary head and HERE before the first case; dict_cut goes back to them after the
    // last case.
    DictEntry* const saved_latest = vm->latest;
    const uint64_t saved_here = vm->here;
    int passed = 0;
    int failed = 0;
    int stubs = 0;
    // Stops at count, at kMaxGroupCases, or at the first case with a null name, whichever comes
    // first.
    for (int i = 0; i < group.count && i < kMaxGroupCases; ++i) {
        const TestCase& tc = group.cases[i];
        if (tc.name == nullptr) break;
        int verdict = run_case(vm, group.word, tc);
        // Only a case that has already passed, outside error-kind cases, gets the contract check.
        if (verdict == 0 && with_contracts && tc.kind != kCaseError) {
            uint32_t flags = module_default;
            uint32_t rounds = 0;
            // The case's own flags win over the group's, and the group's over the module default.
            // With the module default, rounds stays 0, which contract_check turns into 4.
            if (tc.contract_flags != 0) {
                flags = tc.contract_flags;
                rounds = tc.contract_rounds;
            } else if (group.contract_flags != 0) {
                flags = group.contract_flags;
                rounds = group.contract_rounds;
            }
            // Bit 0 asks for the check. A case that expects an error is never checked, and a check
            // that fails turns its verdict into a failure.
            if ((flags & 1u) != 0 && !tc.expect_error && !contract_check(vm, group.word, tc.input, rounds))
                verdict = 1;
        }
        if (verdict == 1) {
            ++failed;
        } else if (verdict == 2) {
            ++stubs;
        } else {
            ++passed;
        }
    }
    // Drop what the cases defined the way FORGET does, so nothing keeps pointing at it.
    {
        // The cut runs under the dictionary lock, so nothing else reads the entries while they are
        // removed.
        std::lock_guard<DictLock> guard(*vm->dict_lock);
        dict_cut(vm, saved_latest, saved_here);
    }
    add_to_counters(passed, failed, stubs);
    // The errors column is always logged as 0.
    LOG_IF(LOG_TEST, "  %s: %d passed, %d failed, %d stubs, %d errors", group.word, passed, failed, stubs, 0);
}

}  // namespace

// Only levels below LOG_TEST are muted, by switching to LOG_NONE for this object's lifetime; the
// destructor puts back the saved level only if it muted.
SuiteLogMute::SuiteLogMute() : saved_(log_get_level()), muted_(saved_ < LOG_TEST) {
    if (muted_) log_set_level(LOG_NONE);
}

SuiteLogMute::~SuiteLogMute() {
    if (muted_) log_set_level(saved_);
}

void suite_interpret(VM* vm, const char* line) {
    SuiteLogMute mute;
    interpret(vm, line);
}

const SuiteCounters& suite_counters() { return g_counters; }

void suite_counters_reset() { g_counters = SuiteCounters{}; }

void suite_set_fail_fast(bool on) { g_fail_fast = on; }

void suite_force_failure(const char* word, const char* case_name) {
    g_forced_word = word;
    g_forced_case = case_name;
}

// A stub returns 2 without running its input. For a run case, only the stack pointers, error flag
// and mode are put back afterwards, not the stack cells themselves.
int run_case(VM* vm, const char* word, const TestCase& tc) {
    if (!tc.implemented) {
        status_line(word, kYellow, "SKIP");
        return 2;
    }
    const int64_t saved_dsp = vm->dsp;
    const int64_t saved_rsp = vm->rsp;
    const int32_t saved_error = vm->error;
    const int32_t saved_mode = vm->mode;
    vm_clear_error(vm);
    LOG_IF(LOG_TEST, "  Running %s.%s: %s", word, tc.name, tc.input != nullptr ? tc.input : "");
    if (tc.input != nullptr) suite_interpret(vm, tc.input);

    const int32_t error = vm->error;
    // The verdict rests only on the error flag: it must be set if the case expects an error and
    // clear otherwise.
    bool pass = tc.expect_error ? error != 0 : error == 0;
    if (forced_failure(word, tc.name)) pass = false;
    // Only the unexpected-error text uses the code argument; the other texts ignore it when they
    // are passed as the format.
    const char* text = tc.expect_error ? (pass ? "    Expected error occurred" : "    Expected error but none occurred")
                                       : (pass ? "    Test passed" : "    Unexpected VM error: %d");

    // The VM is restored before any failure is logged or fail-fast exits, so the state dump shows
    // the restored pointers.
    vm->dsp = saved_dsp;
    vm->rsp = saved_rsp;
    restore_error(vm, saved_error);
    vm->mode = saved_mode;
    clear_case_leftovers(vm);
    if (!pass) {
        log_message(LOG_ERROR, text, error);
        status_line(word, kRed, "FAIL");
        log_message(LOG_ERROR, "Test failed: %s.%s", word, tc.name);
        log_message(LOG_ERROR, "Input: %s", tc.input != nullptr ? tc.input : "");
        log_message(LOG_ERROR, "Expected: %s", tc.expected != nullptr ? tc.expected : "");
        if (g_fail_fast) fail_fast_exit(vm, word, tc);
        return 1;
    }
    LOG_IF(LOG_TEST, text, error);
    status_line(word, kGreen, "PASS");
    LOG_IF(LOG_TEST, "    Expected: %s", tc.expected != nullptr ? tc.expected : "");
    return 0;
}

bool contract_check(VM* vm, const char* word, const char* input, uint32_t rounds) {
    // A rounds value of 0 from the tables gives four perturbation rounds.
    if (rounds < 1) rounds = 4;
    // Static, so these large records stay off the stack; because they are shared, two checks must
    // not run at the same time.
    static Outcome baseline;
    static Outcome fuzzed;
    fresh_start(vm);
    run_and_capture(vm, input, &baseline);
    // The physics fields are saved before the first perturbation, so the saved values are the ones
    // the baseline ran with.
    const PhysicsFields saved = physics_fields_save(vm);
    bool all_matched = true;
    for (uint32_t r = 0; r < rounds; ++r) {
        fresh_start(vm);
        // Each round perturbs with its own round index r, so the rounds differ from one another.
        physics_fields_perturb(vm, r);
        run_and_capture(vm, input, &fuzzed);
        if (!same_outcome(baseline, fuzzed)) {
            log_message(LOG_ERROR, "[A4' CONTRACT] VIOLATION: %s '%s' result changed under physics perturbation (round %d)",
                        word, input != nullptr ? input : "", static_cast<int>(r));
            log_message(LOG_ERROR, "  baseline dsp=%d  fuzzed dsp=%d", static_cast<int>(baseline.dsp),
                        static_cast<int>(fuzzed.dsp));
            ++g_counters.contract_violations;
            all_matched = false;
            // Stops at the first violation, so each failing case adds at most one to
            // contract_violations.
            break;
        }
    }
    physics_fields_restore(vm, saved);
    // Whatever the input left behind, the check ends with empty stacks and a cleared error flag.
    vm_reset_stacks(vm);
    vm_clear_error(vm);
    return all_matched;
}

// The plain runner, which never runs the contract check.
void run_group(VM* vm, const WordTestGroup& group) { run_group_impl(vm, group, false, 0); }

// The contract-capable runner; module_default applies when neither the case nor the group sets
// contract flags.
void run_group_contract(VM* vm, const WordTestGroup& group, uint32_t module_default) {
    run_group_impl(vm, group, true, module_default);
}
