// Terminal output and input words: characters, strings from VM memory, inline strings.
#pragma once
#include <cstdint>
struct VM;

// Writes n blanks to the VM's output (nothing when n <= 0), without flushing; also pads fields.
void write_spaces(VM* vm, int64_t n);

void w_emit(VM* vm);
void w_cr(VM* vm);
void w_key(VM* vm);
void w_question_terminal(VM* vm);
void w_type(VM* vm);
void w_space(VM* vm);
void w_spaces(VM* vm);
void w_do_string(VM* vm);
void w_dot_quote(VM* vm);
