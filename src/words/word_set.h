// The whole word set, registered into a VM in its documented order.
#pragma once

struct VM;

// Registers every word of the system into vm's dictionary, in order, with the FORTH and
// KELVAROTH vocabulary steps between the groups. This is the core's register_word_set hook.
void word_set_register(VM* vm);
