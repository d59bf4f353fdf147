// The outer interpreter: one line of source, word by word.
#pragma once
#include <cstddef>

struct VM;

// Interprets one zero-terminated line (cut to 1024 bytes). Errors are reported through vm->error;
// the rest of the line is abandoned at the first error or ABORT.
void interpret(VM* vm, const char* line);
// Copies the next token (at most n-1 bytes, zero-terminated) from the input buffer into out;
// returns its length, 0 when the line has no more tokens.
size_t parse_token(VM* vm, char* out, size_t n);
