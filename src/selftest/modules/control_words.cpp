// Control Words: the case table.
#include "selftest/modules.h"

namespace {

// Each word under test becomes a group() row placed ahead of kEndOfTable, the marker that ends the
// table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kControlWordsModule{"Running Control Words Tests (Module 12)...", "Control Words",
                        "v3/src/test_runner/modules/control_words_test", ContractMode::kNone, kGroups};

void module_control_words(VM* vm) { run_table_module(vm, kControlWordsModule); }
