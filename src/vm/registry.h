// The word set, registered in its documented order.
#pragma once

struct VM;

// Registers every word of the system into vm's dictionary, in order, with the FORTH and
// KELVAROTH vocabulary steps between the groups.
void vm_register_word_set(VM* vm);
