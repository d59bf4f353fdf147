// Block Words: the case table.
#include "selftest/modules.h"

namespace {

// New group() rows go before kEndOfTable; the end marker must remain the final entry.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kBlockWordsModule{"Running Block Words Tests (Module 16)...", "Block Words",
                        "v3/src/test_runner/modules/block_words_test", ContractMode::kNone, kGroups};

// The suite's entry point for block words.
void module_block_words(VM* vm) { run_table_module(vm, kBlockWordsModule); }
