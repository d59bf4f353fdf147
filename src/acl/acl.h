// Access control on words: the gate both interpreters apply before executing an entry, and the
// re-check that hands the decision to a Forth word named ACL-RECHECK.
#pragma once
#include <cstdint>

#include "vm/dict.h"
#include "vm/vm.h"

// The TTL a fail-open re-check grants: as many runs as the field can count.
constexpr uint32_t kAclTtlMax = 0xFFFFFFFFu;

// What the gate decided about one execution.
enum class AclVerdict : int {
    Run,      // execute the entry
    Deny,     // do not execute it; the caller reports with acl_deny
    Abandon,  // the hook removed the entry: neither run nor report it; the error ends the line
};

// Decides e's permission again: runs ACL-RECHECK ( xt -- ) with the emergency console on, or
// fails open (allowed, TTL kAclTtlMax) when there is no such word, it has no code, or it fails:
// sets the error flag or runs ABORT, ABORT" or QUIT (logged as WARN; the flags, both stacks and
// the interpretation state are put back as they were before the hook). Restores current_word,
// emergency_console, exit_requested and the nesting counters in every case. Runs no hook while
// another re-check is in progress (fails open instead), so it cannot recurse.
// False, with ERROR logged and vm->error set, only when the hook removed e: e must not be used.
bool acl_recheck(VM* vm, DictEntry* e);

// The denial of e: logs WARN "ACL: denied '<name>'", empties both stacks, sets vm->error. The
// inner interpreter, which keeps the stack pointers in registers, empties its own copies too.
[[gnu::cold]] void acl_deny(VM* vm, const DictEntry* e);

// The gate's cold half, for an entry whose TTL is 0: re-check, then test acl_allow. Abandon when
// the hook removed e (vm->error is then set).
[[gnu::cold]] AclVerdict acl_gate_expired(VM* vm, DictEntry* e);

// The gate: nothing while the emergency console is on; otherwise a TTL of 0 re-checks and any
// other TTL counts one run down; then acl_allow decides. The common case is the decrement and
// two rarely taken branches. Does not itself report a denial (see acl_deny). The inner
// interpreter spells the same steps out in its dispatch. The outer interpreter counts a use with
// its own touch, so its step of the TTL moves ttl_mark along and counts nothing.
inline AclVerdict acl_gate(VM* vm, DictEntry* e) {
    if (vm->emergency_console != 0) return AclVerdict::Run;
    if (e->acl_ttl == 0) [[unlikely]]
        return acl_gate_expired(vm, e);
    --e->acl_ttl;
    --e->ttl_mark;
    if (e->acl_allow == 0) [[unlikely]]
        return AclVerdict::Deny;
    return AclVerdict::Run;
}
