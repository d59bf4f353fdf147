// The INFER- words: the inference engine on demand, its last outputs, and its two fits over an
// array of cells.
#pragma once
struct VM;
void w_infer_decay_slope(VM* vm);
void w_infer_window_width(VM* vm);
void w_infer_run(VM* vm);
void w_infer_window_fetch(VM* vm);
void w_infer_decay_fetch(VM* vm);
void w_infer_variance_fetch(VM* vm);
void w_infer_fit_fetch(VM* vm);
void w_infer_early_exit_fetch(VM* vm);
