// Vocabulary Words: the case table.
#include "selftest/modules.h"

namespace {

// New rows built with group() go above kEndOfTable, which ends the table and so must remain last.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kVocabularyWordsModule{"Running Vocabulary Words Tests (Module 15)...", "Vocabulary Words",
                        "v3/src/test_runner/modules/vocabulary_words_test", ContractMode::kNone, kGroups};

// Entry point for vocabulary words.
void module_vocabulary_words(VM* vm) { run_table_module(vm, kVocabularyWordsModule); }
