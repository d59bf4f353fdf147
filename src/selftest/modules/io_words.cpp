// I/O Words: the case table.
#include "selftest/modules.h"

namespace {

// Any group() rows go ahead of kEndOfTable, whose null word ends the table.
constexpr WordTestGroup kGroups[] = {
    kEndOfTable,
};

}  // namespace

const TableModule kIoWordsModule{"Running I/O Words Tests (Module 9)...", "I/O Words",
                        "v3/src/test_runner/modules/io_words_test", ContractMode::kNone, kGroups};

// Suite entry point for I/O words.
void module_io_words(VM* vm) { run_table_module(vm, kIoWordsModule); }
