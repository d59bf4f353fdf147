// Memory Words: the case table.
#include "selftest/modules.h"

namespace {

// Group rows go before the kEndOfTable terminator.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

// Built with ContractMode::kOn, like the stack and arithmetic modules.
const TableModule kMemoryWordsModule{"Running Memory Words Tests (Module 3)...", "Memory Words",
                        "v3/src/test_runner/modules/memory_words_test", ContractMode::kOn, kGroups};

void module_memory_words(VM* vm) { run_table_module(vm, kMemoryWordsModule); }
