// The core calls the word set, access control and the host only through its hooks; this is where
// they are filled, so the core never includes a header of the layers above it.
#include "wiring.h"

#include "acl/acl.h"
#include "host.h"
#include "physics/heartbeat.h"
#include "vm/hooks.h"
#include "words/word_set.h"

void wiring_install() {
    VmHooks hooks{};
    hooks.register_word_set = word_set_register;
    hooks.gate_expired = acl_gate_expired;
    hooks.deny = acl_deny;
    // While a word waits for input, the heartbeat worker rests too.
    hooks.input_wait_begin = [](VM* vm) {
        heartbeat_idle_begin(vm);
        host_input_wait_begin();
    };
    hooks.input_wait_end = [](VM* vm) {
        host_input_wait_end();
        heartbeat_idle_end(vm);
    };
    vm_set_hooks(hooks);
}
