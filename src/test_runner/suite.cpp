// The module table, the table-driven module routine and the whole run.
#include "log.h"
#include "test_runner/modules.h"
#include "test_runner/sandbox.h"
#include "test_runner/selftest.h"

// Run order of the whole suite: run_suite walks this table until the entry whose display_name is
// null. An entry may carry a null routine, which is logged as "No tests implemented yet" instead
// of being called.
const ModuleEntry kSuiteModules[] = {
    {"Stack Words", module_stack_words},
    {"Return Stack Words", module_return_stack_words},
    {"Memory Words", module_memory_words},
    {"Arithmetic Words", module_arithmetic_words},
    {"Logical Words", module_logical_words},
    {"Mixed Arithmetic Words", module_mixed_arithmetic_words},
    {"Double Words", module_double_words},
    {"Format Words", module_format_words},
    {"String Words", module_string_words},
    {"I/O Words", module_io_words},
    {"Block Words", module_block_words},
    {"Dictionary Words", module_dictionary_words},
    {"Dictionary Manipulation Words", module_dictionary_manipulation_words},
    {"Vocabulary Words", module_vocabulary_words},
    {"System Words", module_system_words},
    {"Defining Words", module_defining_words},
    {"Control Words", module_control_words},
    {"Kelvaroth Words", module_kelvaroth_words},
    {"ACL Words", module_acl_words},
    {"Brood FORTH Words", module_brood_words},
    {"Q48.16 Words", module_q48_words},
    {"Inference Engine Words", module_inference_words},
    {"Physics Freeze Words", module_physics_freeze_words},
    {nullptr, nullptr},
};

// Pairs each display name with a TableModule description and ends with a null pair, so a walk
// stops at the first null name. Unlike kSuiteModules it has no "ACL Words" entry.
const TableModuleRef kTableModules[] = {
    {"Stack Words", &kStackWordsModule},
    {"Return Stack Words", &kReturnStackWordsModule},
    {"Memory Words", &kMemoryWordsModule},
    {"Arithmetic Words", &kArithmeticWordsModule},
    {"Logical Words", &kLogicalWordsModule},
    {"Mixed Arithmetic Words", &kMixedArithmeticWordsModule},
    {"Double Words", &kDoubleWordsModule},
    {"Format Words", &kFormatWordsModule},
    {"String Words", &kStringWordsModule},
    {"I/O Words", &kIoWordsModule},
    {"Block Words", &kBlockWordsModule},
    {"Dictionary Words", &kDictionaryWordsModule},
    {"Dictionary Manipulation Words", &kDictionaryManipulationWordsModule},
    {"Vocabulary Words", &kVocabularyWordsModule},
    {"System Words", &kSystemWordsModule},
    {"Defining Words", &kDefiningWordsModule},
    {"Control Words", &kControlWordsModule},
    {"Kelvaroth Words", &kKelvarothWordsModule},
    {"Brood FORTH Words", &kBroodWordsModule},
    {"Q48.16 Words", &kQ48WordsModule},
    {"Inference Engine Words", &kInferenceWordsModule},
    {"Physics Freeze Words", &kPhysicsFreezeWordsModule},
    {nullptr, nullptr},
};

// Logs the module's running line and, when present, its note at the module's own level. Then it
// runs every group of module.table in index order. module.contract picks the runner for each
// group: plain run_group, or run_group_contract with flag 1 or 0.
void run_table_module(VM* vm, const TableModule& module) {
    log_message(LOG_INFO, "%s", module.running_line);
    if (module.note != nullptr) log_message(module.note_level, "%s", module.note);
    for (uint32_t i = 0; i < module.table.group_count; ++i) {
        const WordTestGroup g = table_group(module.table, i);
        // Logged inside the loop, so the source path is repeated before each group. For example, a
        // table with three groups logs it three times.
        if (module.source_path != nullptr) log_message(LOG_TEST, "\xe2\x96\xb6 Testing module: %s", module.source_path);
        // The switch has no default, so a contract value outside the three listed modes runs
        // nothing for that group.
        switch (module.contract) {
            case ContractMode::kNone:
                run_group(vm, g);
                break;
            case ContractMode::kOn:
                run_group_contract(vm, g, 1);
                break;
            case ContractMode::kOff:
                run_group_contract(vm, g, 0);
                break;
        }
    }
    log_message(LOG_TEST, "=== %s Summary: %d passed, %d failed, %d skipped, %d errors ===", module.summary_name, 0, 0,
                0, 0);
}

// The sandbox is built before anything else and lives until the function returns, so it spans
// every module's run and the final summary.
void run_suite(VM* vm, bool hold_output) {
    SuiteSandbox sandbox(vm, hold_output);
    log_message(LOG_INFO, "Starting comprehensive FORTH-79 modular test suite...");
    log_message(LOG_INFO, "==============================================");
    // Counters are cleared before the first module, so the summary below covers only this run.
    suite_counters_reset();
    for (const ModuleEntry* m = kSuiteModules; m->display_name != nullptr; ++m) {
        log_message(LOG_INFO, "\n=== Testing Module: %s ===", m->display_name);
        // A module without a routine is skipped after the warning. Nothing in this function
        // changes the counters for it.
        if (m->routine == nullptr) {
            log_message(LOG_WARN, "Module %s: No tests implemented yet", m->display_name);
            continue;
        }
        m->routine(vm);
    }
    // Read only after every module has run. The reference is to the shared counters, not a copy.
    const SuiteCounters& c = suite_counters();
    log_message(LOG_INFO, "FINAL TEST SUMMARY:");
    log_message(LOG_INFO, "  Total tests run: %d", c.tests_run);
    log_message(LOG_INFO, "  Passed:          %d", c.tests_passed);
    log_message(LOG_INFO, "  Failed:          %d", c.tests_failed);
    log_message(LOG_INFO, "  Stubs (not yet implemented): %d", c.tests_stubs);
    log_message(LOG_INFO, "  Errors:          %d", c.tests_errors);
    // Failures and errors are added for the message. For example, 2 failed and 1 error logs "3
    // tests FAILED or had ERRORS!". Stubs never count toward failure.
    if (c.tests_failed != 0 || c.tests_errors != 0) {
        log_message(LOG_ERROR, "%d tests FAILED or had ERRORS!", c.tests_failed + c.tests_errors);
    } else {
        log_message(LOG_INFO, "ALL IMPLEMENTED TESTS PASSED!");
    }
    // Contract violations are judged apart from the pass/fail line above. A run can therefore log
    // "ALL IMPLEMENTED TESTS PASSED!" and still report violations here.
    if (c.contract_violations > 0) {
        log_message(LOG_ERROR, "  Contract violations (A4'/A1): %d  *** AXIOM WITNESSES FAILED ***",
                    c.contract_violations);
    } else {
        log_message(LOG_INFO, "  Contract checks (A4'/A1): all passed");
    }
    log_message(LOG_INFO, "==============================================");
}
