// Physics Freeze Words: the case table.
#include "test_runner/modules.h"

namespace {

// Each case freezes only a word it defines itself. Heat is read exactly only on frozen words: the
// heartbeat may decay any other word between the store and the fetch.
constexpr WordTestGroup kGroups[] = {
    group("FREEZE-WORD", {
        ok("basic", ": __fz_word__ ; S\" __fz_word__\" FREEZE-WORD S\" __fz_word__\" FROZEN? -1 = 0 SWAP /",
           "Should leave the word frozen (FROZEN? gives -1)"),
    }),
    group("UNFREEZE-WORD", {
        ok("basic", ": __fz_word__ ; S\" __fz_word__\" FREEZE-WORD S\" __fz_word__\" UNFREEZE-WORD "
                    "S\" __fz_word__\" FROZEN? 0= 0 SWAP /",
           "Should leave the word thawed (FROZEN? gives 0)"),
    }),
    group("FROZEN?", {
        ok("unknown_word", "S\" __no_such_frozen_word__\" FROZEN? 0= 0 SWAP /",
           "Should give 0 for a name that is not defined, without error"),
    }),
    group("HEAT!", {
        ok("store_fetch", ": __fz_word__ ; S\" __fz_word__\" FREEZE-WORD 999 S\" __fz_word__\" HEAT! "
                          "S\" __fz_word__\" HEAT@ 999 = 0 SWAP /",
           "Should read back 999"),
    }),
    group("HEAT@", {
        ok("counts_uses", ": __fz_word__ ; S\" __fz_word__\" FREEZE-WORD __fz_word__ __fz_word__ __fz_word__ "
                          "S\" __fz_word__\" HEAT@ 3 = 0 SWAP /",
           "Should give 3 after three uses of a new frozen word"),
        err("underflow", "5 HEAT@", "Should error: stack underflow (name needs address and length)"),
    }),
    group("DECAY-RATE@", {
        ok("value", "DECAY-RATE@ 1 = 0 SWAP /", "Should give 1"),
    }),
    kEndOfTable,
};
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

const TableModule kPhysicsFreezeWordsModule{"Running Physics Freeze Words Tests (Module 27)...", "Physics Freeze Words",
                        "v3/src/test_runner/modules/physics_freeze_words_test", ContractMode::kNone, kPacked.view()};

void module_physics_freeze_words(VM* vm) { run_table_module(vm, kPhysicsFreezeWordsModule); }
