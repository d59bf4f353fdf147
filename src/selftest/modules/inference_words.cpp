// Inference Engine Words: the case table.
#include "selftest/modules.h"

namespace {

// kEndOfTable must remain the last row.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

// Here the contract mode is kOff, where the other modules use kNone or kOn.
const TableModule kInferenceWordsModule{"Running Inference Engine Words Tests (Module 26)...", "Inference Engine Words",
                        "v3/src/test_runner/modules/inference_words_test", ContractMode::kOff, kGroups};

void module_inference_words(VM* vm) { run_table_module(vm, kInferenceWordsModule); }
