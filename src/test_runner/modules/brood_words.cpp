// Brood FORTH Words: the case table.
#include "log.h"
#include "test_runner/modules.h"

namespace {

// None of these words exists in a hosted build (they need several VMs sharing capsules), so every
// case is a stub: counted, never run.
constexpr WordTestGroup kGroups[] = {
    group("CAPSULE-COUNT", {
        stub("basic", "CAPSULE-COUNT . CR", "Should print the number of loaded capsules"),
        stub("non_negative", "CAPSULE-COUNT 0< 0= 0 SWAP /", "Should give a count of 0 or more"),
    }),
    group("CAPSULE@", {
        stub("first", "0 CAPSULE@ 0<> 0 SWAP /", "Should give the first capsule's descriptor"),
        stub("last", "CAPSULE-COUNT 1- CAPSULE@ 0<> 0 SWAP /", "Should give the last capsule's descriptor"),
    }),
    group("CAPSULE-FLAGS@", {
        stub("basic", "0 CAPSULE-FLAGS@ . CR", "Should print the first capsule's flags"),
        stub("consumes_one", "DEPTH 0 CAPSULE-FLAGS@ DROP DEPTH 1- = 0 SWAP /",
             "Should take the index and give one cell"),
    }),
    group("CAPSULE-LEN@", {
        stub("basic", "0 CAPSULE-LEN@ 0> 0 SWAP /", "Should give a positive length"),
        stub("consumes_one", "DEPTH 0 CAPSULE-LEN@ DROP DEPTH 1- = 0 SWAP /",
             "Should take the index and give one cell"),
    }),
    group("CAPSULE-HASH@", {
        stub("basic", "0 CAPSULE-HASH@ . CR", "Should print the first capsule's hash"),
        stub("stable", "0 CAPSULE-HASH@ 0 CAPSULE-HASH@ = 0 SWAP /", "Should give the same hash twice"),
    }),
    group("BROOD-VM-ID", {
        stub("basic", "BROOD-VM-ID . CR", "Should print this VM's id"),
        stub("stable", "BROOD-VM-ID BROOD-VM-ID = 0 SWAP /", "Should give the same id twice"),
    }),
    group("VM-COUNT", {
        stub("basic", "VM-COUNT . CR", "Should print the number of VMs"),
        stub("at_least_one", "VM-COUNT 0> 0 SWAP /", "Should count at least this VM"),
    }),
    group("CAPSULE-BIRTH", {
        stub("basic", "0 CAPSULE-BIRTH . CR", "Should start a VM from the first capsule and print its id"),
        stub("new_vm", "VM-COUNT 0 CAPSULE-BIRTH DROP VM-COUNT 1- = 0 SWAP /", "Should add one VM"),
    }),
    group("CAPSULE-RUN", {
        stub("basic", "0 CAPSULE-RUN", "Should run the first capsule"),
        stub("stack_neutral", "DEPTH 0 CAPSULE-RUN DEPTH 1- = 0 SWAP /",
             "Should take the index and leave the stack as it was"),
    }),
    group("CAPSULE-TEST", {
        stub("basic", "0 CAPSULE-TEST 0 SWAP /", "Should give a true flag for a sound capsule"),
        stub("last", "CAPSULE-COUNT 1- CAPSULE-TEST 0 SWAP /", "Should give a true flag for the last capsule"),
    }),
    kEndOfTable,
};
// This table is packed at compile time like the others, with packed_sizes giving pack_table the
// sizes of this table. Every case here is made with stub() rather than ok() or err(), so the lines
// above describe what the words are meant to do without ever being checked.
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

// The third slot, which holds a path string in the other modules, is null here. Two trailing
// arguments that the other modules leave out come after the view: a note that the words are not
// available in a hosted build, and LOG_INFO.
const TableModule kBroodWordsModule{"Running Brood FORTH Words Tests (Capsule System M7.1)...", "Brood FORTH Words",
                        nullptr, ContractMode::kNone, kPacked.view(),
                        "  (Hosted build - Brood words not available, tests will be skipped)", LOG_INFO};

// This is the entry point. It hands kBroodWordsModule to run_table_module like every other table
// module.
void module_brood_words(VM* vm) { run_table_module(vm, kBroodWordsModule); }
