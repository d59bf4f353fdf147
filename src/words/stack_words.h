// Data-stack shuffling and the words that move cells between the data and return stacks.
#pragma once
struct VM;
void w_drop(VM* vm);
void w_dup(VM* vm);
void w_question_dup(VM* vm);
void w_swap(VM* vm);
void w_over(VM* vm);
void w_rot(VM* vm);
void w_minus_rot(VM* vm);
void w_depth(VM* vm);
void w_pick(VM* vm);
void w_roll(VM* vm);
void w_two_drop(VM* vm);
void w_to_r(VM* vm);
void w_r_from(VM* vm);
void w_r_fetch(VM* vm);
