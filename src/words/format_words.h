// Number base, number printing, pictured numeric output and the hex dump.
#pragma once
#include <cstdint>
struct VM;

void w_dot(VM* vm);
void w_dot_r(VM* vm);
void w_u_dot(VM* vm);
void w_u_dot_r(VM* vm);
void w_d_dot(VM* vm);
void w_d_dot_r(VM* vm);
void w_dot_s(VM* vm);
void w_question(VM* vm);
void w_dump(VM* vm);
void w_less_sharp(VM* vm);
void w_sharp(VM* vm);
void w_sharp_s(VM* vm);
void w_sharp_greater(VM* vm);
void w_hold(VM* vm);
void w_sign(VM* vm);
void w_base(VM* vm);
void w_decimal(VM* vm);
void w_hex(VM* vm);
void w_octal(VM* vm);
