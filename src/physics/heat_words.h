// Words that show, set, reset and freeze execution heat.
#pragma once
struct VM;
void w_entropy_fetch(VM* vm);
void w_entropy_store(VM* vm);
void w_word_entropy(VM* vm);
void w_reset_entropy(VM* vm);
void w_top_words(VM* vm);
void w_heat_fetch(VM* vm);
void w_heat_store(VM* vm);
void w_freeze_word(VM* vm);
void w_unfreeze_word(VM* vm);
void w_frozen_q(VM* vm);
void w_show_heat(VM* vm);
void w_all_heats(VM* vm);
void w_decay_rate_fetch(VM* vm);
void w_freeze_critical(VM* vm);
