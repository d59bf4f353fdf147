// Number base and number printing words.
#pragma once
#include <cstdint>
struct VM;
// The base number input and output use: BASE cell if 2..36, else base_cache if 2..36, else 10.
int vm_current_base(const VM* vm);
void w_base(VM* vm);
void w_decimal(VM* vm);
void w_hex(VM* vm);
void w_octal(VM* vm);
void w_dot(VM* vm);
void w_dot_s(VM* vm);
