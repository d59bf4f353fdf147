// Helpers that append cells to the definition being compiled.
#pragma once
#include <cstdint>

#include "vm/dict.h"

struct VM;

// Aligns here and appends one cell holding the entry's address; sets error when space runs out.
void vm_compile_entry(VM* vm, const DictEntry* e);
// While compiling: appends LIT and the value (ERROR "LIT not found" when LIT is missing).
// While interpreting: pushes the value.
void compile_literal(VM* vm, int64_t value);
// While compiling: appends a call to the newest entry whose handler is code; outside compile mode
// it only sets error.
void vm_compile_call(VM* vm, WordFn code);
