// Logical Words: the case table.
#include "selftest/modules.h"

namespace {

// kEndOfTable, with its null word, ends the table, so it has to stay last.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

// Contract mode is kOn for this module.
const TableModule kLogicalWordsModule{"Running Logical Words Tests (Module 8)...", "Logical Words",
                        "v3/src/test_runner/modules/logical_words_test", ContractMode::kOn, kGroups};

void module_logical_words(VM* vm) { run_table_module(vm, kLogicalWordsModule); }
