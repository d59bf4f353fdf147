// System Words: the case table. The cases that would stop, restart or wait on the process are
// stubs; ABORT and ABORT" clear the stacks without raising the error flag, so their cases check
// that the rest of the line or definition is abandoned (or not) and what is left on the stack.
#include "log.h"
#include "test_runner/modules.h"

namespace {

constexpr WordTestGroup kGroups[] = {
    group("QUIT",
          {
              stub("basic", "1 2 3 QUIT", "Should empty the return stack and return to the terminal"),
              err("compiling", ": SQ1 QUIT ;", "Should error: QUIT inside a definition being compiled"),
          }),
    group("ABORT",
          {
              ok("nested", ": SA1 ABORT 0 0 / ; : SA2 SA1 0 0 / ; 1 2 SA2 0 0 /",
                 "Should abandon both definitions and the rest of the line (no error)"),
          }),
    group("ABORT\"",
          {
              ok("condition_true", "-1 ABORT\" Error\"",
                 "Should abort with message (no error; stacks cleared to QUIT)"),
              ok("condition_false", "7 0 ABORT\" never\" 7 = 0 SWAP /", "Should do nothing and keep the 7"),
              ok("clears_stacks", "1 2 3 -1 ABORT\" Error\" DEPTH 0= 0 SWAP /",
                 "Should print Error and leave an empty stack"),
              ok("compiled", ": SQ2 ABORT\" boom\" ; 7 0 SQ2 7 = 0 SWAP / 1 SQ2 0 0 /",
                 "Should pass a false flag, then print boom and abandon the line"),
              err("underflow", "ABORT\" Error\"", "Should error: stack underflow"),
          }),
    group("BYE", {stub("basic", "BYE", "Should print Goodbye! and end the session")}),
    group("COLD", {stub("basic", "COLD", "Should print FORTH-79 Cold Start and restart the system")}),
    group("WARM", {stub("basic", "WARM", "Should print FORTH-79 Warm Start and empty the stacks")}),
    kEndOfTable,
};
constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);

}  // namespace

const TableModule kSystemWordsModule{"Running System Words Tests (Module 18)...", "System Words",
                        "v3/src/test_runner/modules/system_words_test", ContractMode::kNone, kPacked.view(),
                        "Some system tests marked as unimplemented due to system-level effects", LOG_WARN};

void module_system_words(VM* vm) { run_table_module(vm, kSystemWordsModule); }
