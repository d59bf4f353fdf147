// Connects the core to the layers above it: the word set and access control.
#pragma once

// Fills the core's hooks (vm/hooks.h). Call once before the first vm_init; calling it again is
// harmless.
void wiring_install();
