// The host's start-up and teardown steps as one API: the host runs them, and so do tests and fuzz
// targets that need a VM set up exactly as a user gets it (block device, capsule words, fence,
// INIT), instead of copying the steps.
#pragma once
#include <cstdint>
#include <string>

#include "init.h"

struct VM;

struct HostSetupOptions {
    std::string disk_image_path;           // the FILE backend on this image; empty: the RAM disk
    uint32_t ram_disk_mb = 1;              // size of the RAM disk when there is no image
    std::string capsule_path = kInitPath;  // the capsule INIT reads
};

// Where the installed core capsule lies for a binary at exe_path: share/kelvaroth/capsules/core/
// init.4th beside the directory that holds the binary's directory (PREFIX/bin/kelvaroth finds
// PREFIX/share/...). Empty when exe_path has no directory part.
std::string host_installed_capsule_path(const std::string& exe_path);
// The capsule the host loads: local (the working directory's) when it exists, else the installed
// one of exe_path when that exists, else local again, so that INIT reports the usual missing file.
// Empty exe_path: the executable's own path from /proc/self/exe.
std::string host_choose_capsule_path(const std::string& local = kInitPath, const std::string& exe_path = "");

// Opens the block device (the image, or a RAM disk when there is none or it cannot be read), fills
// *vm (any prior contents are discarded) with vm_init, binds the block layer to it and registers
// the capsule words. False after the documented failure message; host_teardown is then still due.
bool host_setup(VM* vm, const HostSetupOptions& opts);
// Everything registered so far survives FORGET.
void host_set_fence(VM* vm);
// Runs INIT; false (with vm->error set) when it failed.
bool host_run_init(VM* vm);
// host_setup, the fence and INIT: the VM the REPL starts with, without the self-test suite.
bool host_start(VM* vm, const HostSetupOptions& opts);

// Writes back every updated block, releases the block layer, the device and the RAM disk, and
// tears the VM down. Idempotent; safe after a failed or partial host_setup.
void host_teardown(VM* vm);

// Puts every process-wide setting a VM run leaves behind back to what a fresh process has: the
// block layer and its RAM block store, the log level and stream, the capsule path and the INIT
// flag, the script loop's read-ahead, the calling thread's allocation-failure switch, the crash
// report's VM and the suite's switches. For tests and fuzz targets that run many VMs in one
// process; call it with no VM alive.
void host_reset_process_state();

// Installs the SIGSEGV/SIGABRT crash report for vm. The host's own choice: a library user (a test
// or a fuzz target under a sanitizer) keeps its own handlers.
void host_install_crash_handler(VM* vm);
