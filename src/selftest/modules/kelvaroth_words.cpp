// Kelvaroth Words: the case table.
#include "selftest/modules.h"

namespace {

// Rows of group(word, cases) precede kEndOfTable; each group takes 1 to 20 cases, checked at
// compile time.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kKelvarothWordsModule{"Running Kelvaroth Words Tests (Module 17: Kelvaroth Extensions)...", "Kelvaroth Words",
                        "v3/src/test_runner/modules/kelvaroth_words_test", ContractMode::kNone, kGroups};

// Entry point declared in modules.h.
void module_kelvaroth_words(VM* vm) { run_table_module(vm, kKelvarothWordsModule); }
