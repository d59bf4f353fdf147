// The VM state dump and the SIGSEGV/SIGABRT crash report. Everything here is async-signal-safe:
// lines are formatted into local buffers and written with write(2), without locks or allocation.
#pragma once

struct VM;

// Writes the state dump of vm (or the one "no VM" line when vm is null) to standard error.
// Reads the VM without synchronisation; never touches memory outside the VM record and VM memory.
void vm_state_dump(const VM* vm, const char* tag);
// The same dump written to the file descriptor fd.
void vm_state_dump_fd(int fd, const VM* vm, const char* tag);

// Records the VM the crash report describes (null: none).
void crash_set_vm(VM* vm);
// Forgets vm if it is the recorded one, so that a report never reads a VM that was torn down.
void crash_forget_vm(const VM* vm);

// Installs crash_handler for SIGSEGV and SIGABRT. Idempotent. Gives the calling thread an
// alternate signal stack when it has none, so that a stack overflow is reported too.
void install_crash_handlers();

// Reports the signal and the recorded VM on standard error, then ends the process by the same
// signal with its default action.
void crash_handler(int sig);
