// System words of the host.
#pragma once
struct VM;
void w_bye(VM* vm);
