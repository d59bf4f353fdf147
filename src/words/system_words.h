// System words of the host: restarting, aborting and leaving, comments, EXECUTE, the memory
// image, the random generator, and the capsule and keyboard words.
#pragma once
struct VM;
void w_bye(VM* vm);
void w_cold(VM* vm);
void w_warm(VM* vm);
void w_abort(VM* vm);
void w_quit(VM* vm);
void w_abort_quote(VM* vm);
void rt_abort_quote(VM* vm);
void w_paren(VM* vm);
void w_backslash(VM* vm);
void w_nop(VM* vm);
void w_79_standard(VM* vm);
void w_version(VM* vm);
void w_page(VM* vm);
void w_execute(VM* vm);
void w_save_system(VM* vm);
void w_reboot(VM* vm);
void w_seed(VM* vm);
void w_random(VM* vm);
// Capsule words, registered by the host program after vm_init.
void w_birth(VM* vm);
void w_kill(VM* vm);
void w_pause(VM* vm);
void w_resume(VM* vm);
void w_use(VM* vm);
// Keyboard words of a console this system does not have.
void w_kbd_scan(VM* vm);
void w_kbd_debug(VM* vm);
void w_vkbd_event(VM* vm);
void w_vkbd_debug(VM* vm);
void w_key_event(VM* vm);
void w_alt_tab(VM* vm);
