// Access control on words: the slow paths of the gate both interpreters apply (vm/gate.h): the
// re-check that hands the decision to a Forth word named ACL-RECHECK, and the denial.
#pragma once
#include <cstdint>

#include "vm/dict.h"
#include "vm/gate.h"
#include "vm/vm.h"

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
