// Creation and release of the adaptive runtime's records that the VM owns beyond those it embeds;
// the core calls these from vm_init and the teardown.
#pragma once

struct VM;

// Releases the inference engine's outputs record, if one was created. After the worker stopped.
void inference_outputs_release(VM* vm);
