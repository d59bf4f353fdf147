// Defining Words: the case table.
#include "selftest/modules.h"

namespace {

// Add rows with group(word, cases) above kEndOfTable; each group holds 1 to 20 cases, enforced by
// a static_assert.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kDefiningWordsModule{"Running Defining Words Tests (Module 13)...", "Defining Words",
                        "v3/src/test_runner/modules/defining_words_tests", ContractMode::kNone, kGroups};

void module_defining_words(VM* vm) { run_table_module(vm, kDefiningWordsModule); }
