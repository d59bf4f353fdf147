// Terminal-input words: the TIB with its >IN and SPAN cells, reading lines from the REPL's own input
// stream, parsing words out of the TIB, and converting text to numbers.
#pragma once
struct VM;

void w_tib(VM* vm);
void w_span(VM* vm);
void w_to_in(VM* vm);
void w_source(VM* vm);
void w_query(VM* vm);
void w_expect(VM* vm);
void w_word(VM* vm);
void w_enclose(VM* vm);
void w_number(VM* vm);
void w_convert(VM* vm);
void w_bl(VM* vm);
