// Dictionary-space and stack-pointer words.
#pragma once
// Declares the words that report or move HERE, compile cells and bytes at HERE, and read or cut
// the data-stack pointer.
struct VM;
void w_scr(VM* vm);
void w_state(VM* vm);
void w_here(VM* vm);
void w_latest(VM* vm);
void w_pad(VM* vm);
void w_allot(VM* vm);
void w_comma(VM* vm);
void w_c_comma(VM* vm);
void w_two_comma(VM* vm);
void w_sp_fetch(VM* vm);
void w_sp_store(VM* vm);
void w_align(VM* vm);
