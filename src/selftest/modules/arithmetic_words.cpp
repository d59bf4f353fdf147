// Arithmetic Words: the case table.
#include "selftest/modules.h"

namespace {

// Rows made with group() go above kEndOfTable, which must stay the last row because it ends the
// table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

// Contract mode is on for this module.
const TableModule kArithmeticWordsModule{"Running Arithmetic Words Tests (Module 5)...", "Arithmetic Words",
                        "v3/src/test_runner/modules/arithmetic_words_test", ContractMode::kOn, kGroups};

void module_arithmetic_words(VM* vm) { run_table_module(vm, kArithmeticWordsModule); }
