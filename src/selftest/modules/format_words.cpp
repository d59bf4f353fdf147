// Format Words: the case table.
#include "selftest/modules.h"

namespace {

// Put group(word, cases) rows above kEndOfTable; the marker, with a null word, terminates the
// table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kFormatWordsModule{"Running Format Words Tests (Module 10)...", "Format Words",
                        "v3/src/test_runner/modules/format_words_test", ContractMode::kNone, kGroups};

// Entry point declared in modules.h.
void module_format_words(VM* vm) { run_table_module(vm, kFormatWordsModule); }
