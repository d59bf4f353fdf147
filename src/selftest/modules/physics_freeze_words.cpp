// Physics Freeze Words: the case table.
#include "selftest/modules.h"

namespace {

// New rows from group(word, cases) go before kEndOfTable; a group holds between 1 and 20 cases.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kPhysicsFreezeWordsModule{"Running Physics Freeze Words Tests (Module 27)...", "Physics Freeze Words",
                        "v3/src/test_runner/modules/physics_freeze_words_test", ContractMode::kNone, kGroups};

// Entry point declared in modules.h.
void module_physics_freeze_words(VM* vm) { run_table_module(vm, kPhysicsFreezeWordsModule); }
