// Words that list the dictionary and show colon definitions.
#pragma once
struct VM;
void w_words(VM* vm);
void w_vlist(VM* vm);
void w_see(VM* vm);
