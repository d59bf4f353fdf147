// Command line of the host program: the options record, its parser, usage and version text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "log.h"

// Printed by --version and by the VERSION word.
inline constexpr const char* kVersionText = "Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00";

// Filled by cli_parse, read only by the start-up sequence.
struct StartupOptions {
    bool script_mode = false;
    bool break_me = false;
    bool benchmark = false;
    int32_t benchmark_iterations = 1000;
    int32_t log_level = LOG_INFO;
    bool log_level_given = false;
    bool fail_fast = false;
    bool doe = false;
    bool run_tests_given = false;
    std::string disk_image_path;  // empty: no disk image
    uint32_t ram_disk_mb = 1;
};

// What the caller does after parsing; the non-negative values are the process exit status.
enum CliResult : int {
    CLI_RUN = -1,          // every argument accepted: carry on with start-up
    CLI_EXIT_OK = 0,       // --version or --help printed
    CLI_EXIT_FAILURE = 1,  // unknown or invalid option reported
};

// Parses argv[1..argc-1] into *opts. --version, --help and every error print at once (version,
// usage and "Unknown option" to out, the two "Invalid" lines to err) and stop parsing there.
CliResult cli_parse(int argc, char* const* argv, StartupOptions* opts, FILE* out, FILE* err);

// One option as the usage text and the man page list it: the option as written, then up to
// kCliOptionDocMaxLines description lines (unused ones null).
inline constexpr size_t kCliOptionDocMaxLines = 4;
struct CliOptionDoc {
    const char* option;
    const char* lines[kCliOptionDocMaxLines];
};
// Every option the usage text shows, in its order.
extern const CliOptionDoc kCliOptionDocs[];
extern const size_t kCliOptionDocCount;

// The usage text, with prog where the program name goes (null prints "kelvaroth").
void cli_print_usage(FILE* out, const char* prog);
// The version line.
void cli_print_version(FILE* out);

// Level the logger runs at: -1 for DoE, TEST for a bare --run-tests, else the options' level.
int cli_resolve_log_level(const StartupOptions& opts);
// Sets the resolved level, then logs the --run-tests notices (which the new level may filter out).
void cli_apply_log_level(const StartupOptions& opts);

// RAM-disk size in bytes, computed in 64 bits so large sizes do not wrap; never zero.
uint64_t cli_ram_disk_bytes(uint32_t ram_disk_mb);
