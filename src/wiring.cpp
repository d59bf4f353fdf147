// The core calls the word set, access control and the host only through its hooks; this is where
// they are filled, so the core never includes a header of the layers above it.
#include "wiring.h"

#include "acl/acl.h"
#include "host.h"
#include "vm/hooks.h"
#include "words/word_set.h"

void wiring_install() {
    VmHooks hooks{};
    hooks.register_word_set = word_set_register;
    hooks.gate_expired = acl_gate_expired;
    hooks.deny = acl_deny;
    hooks.input_wait_begin = [](VM*) { host_input_wait_begin(); };
    hooks.input_wait_end = [](VM*) { host_input_wait_end(); };
    vm_set_hooks(hooks);
}
