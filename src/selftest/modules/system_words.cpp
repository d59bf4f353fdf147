// System Words: the case table.
#include "log.h"
#include "selftest/modules.h"

namespace {

constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

// Besides the usual fields, this record carries a note and LOG_WARN as its last two arguments, as
// the Brood module does with LOG_INFO.
const TableModule kSystemWordsModule{"Running System Words Tests (Module 18)...", "System Words",
                        "v3/src/test_runner/modules/system_words_test", ContractMode::kNone, kGroups,
                        "Some system tests marked as unimplemented due to system-level effects", LOG_WARN};

void module_system_words(VM* vm) { run_table_module(vm, kSystemWordsModule); }
