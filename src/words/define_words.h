// Defining words and the words that switch between interpreting and compiling.
#pragma once
struct VM;
void w_colon(VM* vm);
void w_semicolon(VM* vm);
void w_left_bracket(VM* vm);
void w_right_bracket(VM* vm);
void w_immediate(VM* vm);
void w_create(VM* vm);
void w_variable(VM* vm);
void w_constant(VM* vm);
void w_does(VM* vm);
void rt_does(VM* vm);
void w_defer(VM* vm);
void w_is(VM* vm);
void w_defer_fetch(VM* vm);
void w_tick(VM* vm);
void w_bracket_tick(VM* vm);
void w_compile(VM* vm);
void w_literal(VM* vm);
void w_nop_literal(VM* vm);
void w_forget(VM* vm);
void w_fence(VM* vm);
