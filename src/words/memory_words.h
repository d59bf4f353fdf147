// Cell and byte fetch/store words, the fill words and the copy words over VM memory.
#pragma once
struct VM;
void w_fetch(VM* vm);
void w_store(VM* vm);
void w_c_fetch(VM* vm);
void w_c_store(VM* vm);
void w_plus_store(VM* vm);
void w_minus_store(VM* vm);
void w_two_fetch(VM* vm);
void w_two_store(VM* vm);
void w_fill(VM* vm);
void w_erase(VM* vm);
void w_move(VM* vm);
void w_cmove(VM* vm);
void w_cmove_up(VM* vm);  // CMOVE>
