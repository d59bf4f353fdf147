// Terminal output and input words: characters, strings from VM memory, inline strings.
#pragma once
struct VM;

void w_emit(VM* vm);
void w_cr(VM* vm);
void w_key(VM* vm);
void w_question_terminal(VM* vm);
void w_type(VM* vm);
void w_space(VM* vm);
void w_spaces(VM* vm);
void w_do_string(VM* vm);
void w_dot_quote(VM* vm);
