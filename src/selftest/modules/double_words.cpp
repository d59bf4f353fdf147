// Double Number Words: the case table.
#include "selftest/modules.h"

namespace {

// Case rows, built by group(), belong before kEndOfTable, which closes this module's table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kDoubleWordsModule{"Running Double Number Words Tests (Module 6)...", "Double Number Words",
                        "v3/src/test_runner/modules/double_words_test", ContractMode::kNone, kGroups};

// The suite's entry for this module.
void module_double_words(VM* vm) { run_table_module(vm, kDoubleWordsModule); }
