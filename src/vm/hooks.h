// What the core calls in the layers above it. The core knows neither the word set nor access
// control; the host fills this table once, before the first vm_init (see wiring.h).
#pragma once

struct VM;
struct DictEntry;

// What the access gate decided about one execution.
enum class AclVerdict : int {
    Run,      // execute the entry
    Deny,     // do not execute it; the caller reports with the deny hook
    Abandon,  // the re-check removed the entry: neither run nor report it; the error ends the line
};

struct VmHooks {
    // Registers the whole word set into a fresh VM's dictionary, vocabularies included. vm_init
    // calls it once; failures log their line and set vm->error.
    void (*register_word_set)(VM* vm);
    // The gate's cold half, for an entry whose TTL is 0: re-check, then decide.
    AclVerdict (*gate_expired)(VM* vm, DictEntry* e);
    // Reports a denial of e: logs it, empties both stacks, sets vm->error.
    void (*deny)(VM* vm, const DictEntry* e);
};

// Installs the hooks for every VM of the process. Each field must be set.
void vm_set_hooks(const VmHooks& hooks);
// The installed hooks; all fields null until vm_set_hooks.
const VmHooks& vm_hooks();
