// The access gate both interpreters apply before executing an entry. Its common case is a step
// of the entry's TTL and a test of acl_allow; the re-check and the denial report live with access
// control and are reached through the core's hooks.
#pragma once
#include <cstdint>

#include "vm/dict.h"
#include "vm/hooks.h"
#include "vm/vm.h"

// The TTL a fail-open re-check grants: as many runs as the field can count.
constexpr uint32_t kAclTtlMax = 0xFFFFFFFFu;

// The gate: nothing while the emergency console is on; otherwise a TTL of 0 re-checks and any
// other TTL counts one run down; then acl_allow decides. Does not itself report a denial (the
// deny hook does). The inner interpreter spells the same steps out in its dispatch. The outer
// interpreter counts a use with its own touch, so its step of the TTL moves ttl_mark along and
// counts nothing.
inline AclVerdict acl_gate(VM* vm, DictEntry* e) {
    if (vm->emergency_console != 0) return AclVerdict::Run;
    if (e->acl_ttl == 0) [[unlikely]]
        return vm_hooks().gate_expired(vm, e);
    --e->acl_ttl;
    --e->ttl_mark;
    if (e->acl_allow == 0) [[unlikely]]
        return AclVerdict::Deny;
    return AclVerdict::Run;
}
