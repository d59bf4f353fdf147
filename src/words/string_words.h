// String words on VM memory: COUNT, the (addr, u) family with its counted-string rule, and S" with
// its runtime (s").
#pragma once
struct VM;

void w_count(VM* vm);
void w_dash_trailing(VM* vm);
void w_compare(VM* vm);
void w_search(VM* vm);
void w_scan(VM* vm);
void w_skip(VM* vm);
void w_blank(VM* vm);
void w_paren_s_quote(VM* vm);
void w_s_quote(VM* vm);
