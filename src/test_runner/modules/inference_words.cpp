// Inference Engine Words: the case table.
#include "test_runner/modules.h"

namespace {

// The array words get fixed inputs, so their results are exact or tightly bounded. The engine's
// outputs come from the live execution history and the heartbeat may run the engine between two
// fetches, so those cases check only what holds for every run: the bounds of each single field.
constexpr WordTestGroup kGroups[] = {
    group("Q.VARIANCE", {
        ok("three_cells", "100 HERE ! 200 HERE 8 + ! 300 HERE 16 + ! HERE 3 Q.VARIANCE 436906666 = 0 SWAP /",
           "Should give 436906666 (6666.67)"),
    }),
    group("INFER-DECAY-SLOPE", {
        ok("falling_heats",
           "300 HERE ! 200 HERE 8 + ! 100 HERE 16 + ! HERE 3 INFER-DECAY-SLOPE 35850 36150 WITHIN 0 SWAP /",
           "Should give about 36000 (ln 3 / 2, a slope of 0.55 per step)"),
    }),
    group("INFER-WINDOW-WIDTH", {
        err("past_memory", "5242872 2 INFER-WINDOW-WIDTH",
            "Should error: array reference out of bounds (the second cell lies past VM memory)"),
    }),
    group("INFER-RUN", {
        ok("stack_neutral", "DEPTH INFER-RUN DEPTH 1- = 0 SWAP /",
           "Should run without error and leave the stack as it was"),
    }),
    group("INFER-WINDOW@", {
        ok("bounded", "INFER-RUN INFER-WINDOW@ 4097 U< 0 SWAP /", "Should give a width of at most 4096"),
    }),
    group("INFER-DECAY@", {
        ok("bounded", "INFER-RUN INFER-DECAY@ 6553600 U< 0 SWAP /",
           "Should give a non-negative slope below 100.0"),
    }),
    group("INFER-VARIANCE@", {
        err("full_stack", ": FILL-STACK BEGIN DEPTH 1022 < WHILE 0 REPEAT 0 0 ; FILL-STACK INFER-VARIANCE@",
            "Should error: stack overflow"),
    }),
    group("INFER-FIT@", {
        ok("zero_or_fixed", "INFER-RUN INFER-FIT@ DUP 0= SWAP 52429 = OR 0 SWAP /",
           "Should give 0 (no full run yet) or 52429 (0.8)"),
    }),
    group("INFER-EARLY-EXIT@", {
        ok("zero_or_one", "INFER-RUN INFER-EARLY-EXIT@ 2 U< 0 SWAP /", "Should give 0 or 1"),
    }),
    kEndOfTable,
};
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

const TableModule kInferenceWordsModule{"Running Inference Engine Words Tests (Module 26)...", "Inference Engine Words",
                        "v3/src/test_runner/modules/inference_words_test", ContractMode::kOff, kPacked.view()};

void module_inference_words(VM* vm) { run_table_module(vm, kInferenceWordsModule); }
