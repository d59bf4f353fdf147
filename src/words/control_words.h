// Immediate words that compile structured control flow.
#pragma once
// Declares seventeen handlers that each take only a VM pointer and return nothing; declaring VM
// without defining it lets this header be included without the VM definition.
struct VM;
void w_if(VM* vm);
void w_else(VM* vm);
void w_then(VM* vm);
void w_begin(VM* vm);
void w_while(VM* vm);
void w_repeat(VM* vm);
void w_again(VM* vm);
void w_until(VM* vm);
void w_qdo(VM* vm);
void w_do(VM* vm);
void w_loop(VM* vm);
void w_plus_loop(VM* vm);
void w_leave(VM* vm);
void w_case(VM* vm);
void w_of(VM* vm);
void w_endof(VM* vm);
void w_endcase(VM* vm);
