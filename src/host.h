// The host program: start-up, mode dispatch, shutdown and the orderly handling of SIGINT/SIGTERM.
#pragma once

// Process entry: parses argv, builds the VM, runs the chosen mode; returns the exit status.
int host_main(int argc, char** argv);

// Shutdown sequence: releases the block device, the RAM disk and the VM, then flushes standard
// output. Idempotent: every step clears what it released. Takes the VM lock unless the calling
// thread holds it already.
void host_cleanup();

// True once SIGINT or SIGTERM arrived (the running line has then been asked to stop); the REPL
// checks it so that it says nothing about an interrupted line.
bool host_interrupt_requested();

// The --fail-fast choice, handed over for the test runner before any suite runs.
bool host_fail_fast();

// The VM lock: held by the main thread at all times except while it waits for input, so that the
// signal thread tears the VM down only between lines. Acquiring it after a signal arrived never
// returns: the signal thread owns the shutdown from then on and ends the process.
void host_acquire_vm();
void host_release_vm();

// Around a wait for input inside a word (the VM's input-wait hooks): lets go of the VM lock when
// the calling thread holds it, and takes it back after, parking as host_acquire_vm does once a
// signal arrived. Nothing happens on a thread that does not hold the lock (a VM of a unit test).
void host_input_wait_begin();
void host_input_wait_end();
