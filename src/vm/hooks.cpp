// The process-wide table of calls from the core to the layers above it.
#include "vm/hooks.h"

namespace {
VmHooks g_hooks{};
}  // namespace

void vm_set_hooks(const VmHooks& hooks) { g_hooks = hooks; }

const VmHooks& vm_hooks() { return g_hooks; }
