// Words that reach the logger.
#pragma once
// Declares the log words, each taking only the VM: one per level (error, warn, info, test, debug)
// in plain, _str and _quote forms, an rt_do_ routine per level, and a store and fetch for the
// level.
struct VM;
void w_log_error(VM* vm);
void w_log_warn(VM* vm);
void w_log_info(VM* vm);
void w_log_test(VM* vm);
void w_log_debug(VM* vm);
void w_log_level_store(VM* vm);
void w_log_level_fetch(VM* vm);
void w_log_error_str(VM* vm);
void w_log_warn_str(VM* vm);
void w_log_info_str(VM* vm);
void w_log_test_str(VM* vm);
void w_log_debug_str(VM* vm);
void w_log_error_quote(VM* vm);
void w_log_warn_quote(VM* vm);
void w_log_info_quote(VM* vm);
void w_log_test_quote(VM* vm);
void w_log_debug_quote(VM* vm);
void rt_do_log_error(VM* vm);
void rt_do_log_warn(VM* vm);
void rt_do_log_info(VM* vm);
void rt_do_log_test(VM* vm);
void rt_do_log_debug(VM* vm);
