// Dictionary Manipulation Words: the case table.
#include "selftest/modules.h"

namespace {

// Rows are group(word, cases) calls listed ahead of kEndOfTable, whose null word ends the table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kDictionaryManipulationWordsModule{"Running Dictionary Manipulation Words Tests (Module 14)...", "Dictionary Manipulation Words",
                        "v3/src/test_runner/modules/dictionary_manipulation_words_test", ContractMode::kNone, kGroups};

// Called by the suite in the order the routines are declared in modules.h.
void module_dictionary_manipulation_words(VM* vm) { run_table_module(vm, kDictionaryManipulationWordsModule); }
