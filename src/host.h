// The host program: start-up, mode dispatch, shutdown and the orderly handling of SIGINT/SIGTERM.
#pragma once

// Process entry: parses argv, builds the VM, runs the chosen mode; returns the exit status.
int host_main(int argc, char** argv);

// Shutdown sequence: releases the block device, the RAM disk and the VM, then flushes standard
// output. Idempotent: every step clears what it released. Takes the VM lock unless the calling
// thread holds it already.
void host_cleanup();

// True once SIGINT or SIGTERM arrived; long-running interpreter loops poll it to give up early so
// that the shutdown can take the VM lock.
bool host_interrupt_requested();

// The --fail-fast choice, handed over for the test runner before any suite runs.
bool host_fail_fast();

// The VM lock: held by the main thread at all times except while it waits for input, so that the
// signal thread tears the VM down only between lines. Acquiring it after a signal arrived never
// returns: the signal thread owns the shutdown from then on and ends the process.
void host_acquire_vm();
void host_release_vm();
