// The core calls the word set and access control only through its hooks; this is where they are
// filled, so the core never includes a header of the layers above it.
#include "wiring.h"

#include "acl/acl.h"
#include "vm/hooks.h"
#include "words/word_set.h"

void wiring_install() {
    VmHooks hooks{};
    hooks.register_word_set = word_set_register;
    hooks.gate_expired = acl_gate_expired;
    hooks.deny = acl_deny;
    vm_set_hooks(hooks);
}
