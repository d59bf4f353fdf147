// What the core calls in the layers above it. The core knows neither the word set nor access
// control; the host fills this table once, before the first vm_init (see wiring.h).
#pragma once
#include <cstdio>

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
    // Around a read of input that may block, inside a word: the host lets go of the VM for the
    // wait (so that a signal can shut it down meanwhile) and takes it back after. Between the two
    // calls the word touches no VM state. Either may be null: nothing to do then.
    void (*input_wait_begin)(VM* vm);
    void (*input_wait_end)(VM* vm);
};

// Installs the hooks for every VM of the process. Each field must be set, except the input-wait
// pair.
void vm_set_hooks(const VmHooks& hooks);
// The installed hooks; all fields null until vm_set_hooks.
const VmHooks& vm_hooks();

// Reads one byte of input for a word, as fgetc does, with the input-wait hooks around the read.
int vm_input_getc(VM* vm, FILE* in);
// Reads one line of input for a word into the caller's buffer, as fgets does, with the input-wait
// hooks around the read; buf must not lie in VM memory.
char* vm_input_gets(VM* vm, char* buf, int n, FILE* in);
