// String Words: the case table.
#include "selftest/modules.h"

namespace {

// Add group(word, cases) rows before kEndOfTable; the marker's null word ends the table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kStringWordsModule{"Running String Words Tests (Module 11)...", "String Words",
                        "v3/src/test_runner/modules/string_words_test", ContractMode::kNone, kGroups};

// Entry point declared in modules.h.
void module_string_words(VM* vm) { run_table_module(vm, kStringWordsModule); }
