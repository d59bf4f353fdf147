// Q48.16 Words: the case table.
#include "selftest/modules.h"

namespace {

// kEndOfTable stays last; group() rows go above it.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

// Contract mode is kOn here.
const TableModule kQ48WordsModule{"Running Q48.16 Words Tests (Module 25)...", "Q48.16 Words",
                        "v3/src/test_runner/modules/q48_words_test", ContractMode::kOn, kGroups};

// Entry point for the Q48.16 words.
void module_q48_words(VM* vm) { run_table_module(vm, kQ48WordsModule); }
