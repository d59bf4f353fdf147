// What vm_init and the VM teardown call to create and release the mode selector's records.
#pragma once
struct VM;

// Creates the selector's state with its table, then the zeroed layer configuration. A failed
// allocation logs "vm_init: SSM L8 state alloc failed" or "vm_init: SSM config alloc failed",
// sets vm->error and returns false.
bool l8_vm_init(VM* vm);
// Releases both; the heartbeat worker must have stopped. Safe when they were never created.
void l8_vm_teardown(VM* vm);
