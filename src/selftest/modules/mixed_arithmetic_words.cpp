// Mixed Arithmetic Words: the case table.
#include "selftest/modules.h"

namespace {

// Each tested word needs one group() row, placed above kEndOfTable, which terminates the table and
// must come last.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kMixedArithmeticWordsModule{"Running Mixed Arithmetic Words Tests (Module 7)...", "Mixed Arithmetic Words",
                        "v3/src/test_runner/modules/mixed_arithmetic_words_test", ContractMode::kNone, kGroups};

// Entry point the suite calls for this module.
void module_mixed_arithmetic_words(VM* vm) { run_table_module(vm, kMixedArithmeticWordsModule); }
