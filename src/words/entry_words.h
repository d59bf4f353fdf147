// Words that inspect dictionary entries and their fields.
#pragma once
struct VM;
void w_smudge(VM* vm);
void w_hidden(VM* vm);
void w_to_name(VM* vm);
void w_name_from(VM* vm);
void w_to_link(VM* vm);
void w_link_from(VM* vm);
void w_cfa(VM* vm);
void w_pfa(VM* vm);
void w_to_body(VM* vm);
void w_traverse(VM* vm);
