// Words of the mode selector: its mode, the classifier driven by hand, and the two ways to set
// the layer flags from outside the heartbeat.
#pragma once
struct VM;
void w_l8_mode(VM* vm);
void w_l8_update(VM* vm);
void w_l8_apply(VM* vm);
void w_l8_table_force(VM* vm);
