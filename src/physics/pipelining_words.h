// Words that report on the per-word transition metrics and reset them.
#pragma once
struct VM;
void w_pipelining_show_stats(VM* vm);
void w_pipelining_show_top_transitions(VM* vm);
void w_pipelining_reset_all(VM* vm);
void w_pipelining_enable(VM* vm);
void w_pipelining_stats(VM* vm);
void w_pipelining_analyze_word(VM* vm);
