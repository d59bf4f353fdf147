// Brood FORTH Words: the case table.
#include "log.h"
#include "selftest/modules.h"

namespace {

// kEndOfTable must stay the last row.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

// Unlike most modules, this record passes a null path, then a note and a LOG_INFO level as its
// last two fields.
const TableModule kBroodWordsModule{"Running Brood FORTH Words Tests (Capsule System M7.1)...", "Brood FORTH Words",
                        nullptr, ContractMode::kNone, kGroups,
                        "  (Hosted build - Brood words not available, tests will be skipped)", LOG_INFO};

void module_brood_words(VM* vm) { run_table_module(vm, kBroodWordsModule); }
