// Screen editor: a block shown as 16 lines of 64 characters, and the words that show and change
// the screen in SCR, including the interactive EDIT loop on the VM's input stream.
#pragma once
struct VM;

void w_show(VM* vm);
void w_l(VM* vm);
void w_s(VM* vm);
void w_edit(VM* vm);
