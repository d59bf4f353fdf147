// Creation and release of the adaptive runtime's records that the VM owns beyond those it embeds;
// the core calls these from vm_init and the teardown.
#pragma once

struct VM;

// Creates the mode selector's state with its table, then the zeroed layer configuration. A failed
// allocation logs "vm_init: SSM L8 state alloc failed" or "vm_init: SSM config alloc failed",
// sets vm->error and returns false.
bool l8_vm_init(VM* vm);
// Releases both; the heartbeat worker must have stopped. Safe when they were never created.
void l8_vm_teardown(VM* vm);

// Releases the inference engine's outputs record, if one was created. After the worker stopped.
void inference_outputs_release(VM* vm);
