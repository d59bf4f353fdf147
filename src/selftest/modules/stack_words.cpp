// Stack Words: the case table.
#include "selftest/modules.h"

namespace {

// Group rows precede kEndOfTable, which must stay last since it ends the table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kStackWordsModule{"Running Stack Words Tests (Module 1: Foundation)...", "Stack Words",
                        "v3/src/test_runner/modules/stack_words_test", ContractMode::kOn, kGroups};

// First module routine in suite order.
void module_stack_words(VM* vm) { run_table_module(vm, kStackWordsModule); }
