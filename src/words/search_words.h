// Search and vocabulary words.
#pragma once
// Declares FIND, (FIND), the word that leaves compile mode, and the vocabulary words over CONTEXT,
// CURRENT and FORTH.
struct VM;
void w_interpret(VM* vm);
void w_find(VM* vm);
void w_paren_find(VM* vm);
void w_vocabulary(VM* vm);
void w_definitions(VM* vm);
void w_context(VM* vm);
void w_current(VM* vm);
void w_forth(VM* vm);
void w_order(VM* vm);
