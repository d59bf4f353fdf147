// Double-number words (128-bit values in two cells, high cell on top) and mixed single/double
// arithmetic. None of them logs: every failure only sets the error flag.
#pragma once
struct VM;

void w_m_plus(VM* vm);
void w_m_minus(VM* vm);
void w_m_star(VM* vm);
void w_m_slash_mod(VM* vm);
void w_s_to_d(VM* vm);
void w_d_plus(VM* vm);
void w_d_minus(VM* vm);
void w_dnegate(VM* vm);
void w_dabs(VM* vm);
void w_dmax(VM* vm);
void w_dmin(VM* vm);
void w_d_less(VM* vm);
void w_d_equal(VM* vm);
void w_two_dup(VM* vm);
void w_two_swap(VM* vm);
void w_two_over(VM* vm);
void w_two_rot(VM* vm);
void w_two_to_r(VM* vm);
void w_two_r_from(VM* vm);
void w_two_r_fetch(VM* vm);
void w_d_zero_equal(VM* vm);
void w_d_zero_less(VM* vm);
void w_d_two_star(VM* vm);
void w_d_two_slash(VM* vm);
