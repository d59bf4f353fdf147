// The process-wide table of calls from the core to the layers above it.
#include "vm/hooks.h"

namespace {
VmHooks g_hooks{};
}  // namespace

void vm_set_hooks(const VmHooks& hooks) { g_hooks = hooks; }

const VmHooks& vm_hooks() { return g_hooks; }

int vm_input_getc(VM* vm, FILE* in) {
    if (g_hooks.input_wait_begin != nullptr) g_hooks.input_wait_begin(vm);
    const int c = std::fgetc(in);
    if (g_hooks.input_wait_end != nullptr) g_hooks.input_wait_end(vm);
    return c;
}

char* vm_input_gets(VM* vm, char* buf, int n, FILE* in) {
    if (g_hooks.input_wait_begin != nullptr) g_hooks.input_wait_begin(vm);
    char* got = std::fgets(buf, n, in);
    if (g_hooks.input_wait_end != nullptr) g_hooks.input_wait_end(vm);
    return got;
}
