// Return Stack Words: the case table.
#include "selftest/modules.h"

namespace {

// Rows built with group() sit above kEndOfTable, the null-word marker that ends the table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kReturnStackWordsModule{"Running Return Stack Words Tests (Module 2)...", "Return Stack Words",
                        "v3/src/test_runner/modules/return_stack_words_test", ContractMode::kOn, kGroups};

// Entry point declared in modules.h, second in suite order.
void module_return_stack_words(VM* vm) { run_table_module(vm, kReturnStackWordsModule); }
