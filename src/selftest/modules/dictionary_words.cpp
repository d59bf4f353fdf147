// Dictionary Words: the case table.
#include "selftest/modules.h"

namespace {

// kEndOfTable closes the table; group() rows go before it.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

// This module passes a null path where most siblings give one.
const TableModule kDictionaryWordsModule{"Running Dictionary Words Tests (Module 4)...", "Dictionary Words",
                        nullptr, ContractMode::kNone, kGroups};

void module_dictionary_words(VM* vm) { run_table_module(vm, kDictionaryWordsModule); }
