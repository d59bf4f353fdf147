// Words that read the rolling window of executed words.
#pragma once
struct VM;
void w_window_diversity(VM* vm);
