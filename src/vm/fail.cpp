// Failure reporting shared by every word set.
#include "vm/fail.h"

#include <cstdarg>

void vm_fail(VM* vm, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_vmessage(LOG_ERROR, fmt, ap);
    va_end(ap);
    vm->error = 1;
}
