// Option parsing for the host program; version, help and option errors end parsing on the spot.
#include "cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kHeartbeatPrefix = "--heartbeat-log=";
constexpr const char* kDiskImagePrefix = "--disk-img=";
constexpr const char* kRamDiskPrefix = "--ram-disk=";

// The value after prefix when arg starts with it, else null.
const char* after_prefix(const char* arg, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return std::strncmp(arg, prefix, n) == 0 ? arg + n : nullptr;
}

// The count after --benchmark only counts when the argument starts with a positive number; a count
// too large for the field saturates rather than wrapping into something small or negative.
bool parse_benchmark_count(const char* arg, int32_t* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(arg, &end, 10);
    if (end == arg || v <= 0) return false;
    *out = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    return true;
}

// Digits only, checked against the 32-bit range after every digit so no length of input can wrap.
bool parse_ram_disk_mb(const char* value, uint32_t* out) {
    if (*value == '\0') return false;
    uint64_t acc = 0;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        acc = acc * 10 + static_cast<uint64_t>(*p - '0');
        if (acc > UINT32_MAX) return false;
    }
    if (acc == 0) return false;
    *out = static_cast<uint32_t>(acc);
    return true;
}

bool valid_heartbeat_mode(const char* mode) {
    return std::strcmp(mode, "off") == 0 || std::strcmp(mode, "summary") == 0 || std::strcmp(mode, "full") == 0;
}

struct LogOption {
    const char* name;
    int level;
};

const LogOption kLogOptions[] = {
    {"--log-error", LOG_ERROR}, {"--log-warn", LOG_WARN},   {"--log-info", LOG_INFO},
    {"--log-test", LOG_TEST},   {"--log-debug", LOG_DEBUG}, {"--log-none", LOG_NONE},
};

}  // namespace

CliResult cli_parse(int argc, char* const* argv, StartupOptions* opts, FILE* out, FILE* err) {
    const char* prog = argc > 0 ? argv[0] : nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;

        if (std::strcmp(arg, "--run-tests") == 0) {
            opts->run_tests_given = true;
            continue;
        }
        if (std::strcmp(arg, "--break-me") == 0) {
            opts->break_me = true;
            continue;
        }
        if (std::strcmp(arg, "--benchmark") == 0) {
            opts->benchmark = true;
            if (i + 1 < argc && parse_benchmark_count(argv[i + 1], &opts->benchmark_iterations)) ++i;
            continue;
        }
        bool matched = false;
        for (const LogOption& lo : kLogOptions) {
            if (std::strcmp(arg, lo.name) == 0) {
                opts->log_level = lo.level;
                opts->log_level_given = true;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (std::strcmp(arg, "--fail-fast") == 0) {
            opts->fail_fast = true;
            continue;
        }
        if (std::strcmp(arg, "--doe-experiment") == 0 || std::strcmp(arg, "--doe") == 0) {
            opts->doe = true;
            continue;
        }
        if ((value = after_prefix(arg, kHeartbeatPrefix)) != nullptr) {
            // Validated only: nothing produces heartbeat output.
            if (!valid_heartbeat_mode(value)) {
                std::fprintf(err, "Invalid --heartbeat-log value: %s (expected off|summary|full)\n", value);
                return CLI_EXIT_FAILURE;
            }
            continue;
        }
        if (std::strcmp(arg, "-s") == 0) {
            opts->script_mode = true;
            continue;
        }
        if ((value = after_prefix(arg, kDiskImagePrefix)) != nullptr) {
            opts->disk_image_path = value;
            continue;
        }
        if ((value = after_prefix(arg, kRamDiskPrefix)) != nullptr) {
            if (!parse_ram_disk_mb(value, &opts->ram_disk_mb)) {
                std::fprintf(err, "Invalid --ram-disk value: %s (positive MB expected)\n", value);
                return CLI_EXIT_FAILURE;
            }
            continue;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            cli_print_version(out);
            return CLI_EXIT_OK;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            cli_print_usage(out, prog);
            return CLI_EXIT_OK;
        }
        std::fprintf(out, "Unknown option: %s\n", arg);
        cli_print_usage(out, prog);
        return CLI_EXIT_FAILURE;
    }
    return CLI_RUN;
}

// The usage text and the man page's OPTIONS section are both printed from this table, so the two
// cannot disagree. Each entry: the option as written in the usage text, then its description lines;
// the lines after the first continue the description under its column.
const CliOptionDoc kCliOptionDocs[] = {
    {"-s", {"Script/silent mode - suppress prompts and 'ok' output (for piped input)"}},
    {"--break-me", {"\xF0\x9F\x94\xA5 ULTRA-COMPREHENSIVE diagnostic mode - tests EVERYTHING"}},
    {"--benchmark [N]", {"Run performance benchmarks (default: 1000 iterations)"}},
    {"--log-error", {"Set logging level to ERROR (only errors)"}},
    {"--log-warn", {"Set logging level to WARN (warnings and errors)"}},
    {"--log-info", {"Set logging level to INFO (default)"}},
    {"--log-test", {"Set logging level to TEST (test results_run_01_2025_12_08 only)"}},
    {"--log-debug", {"Set logging level to DEBUG (all messages)"}},
    {"--log-none", {"Disable all logging (maximum performance)"}},
    {"--fail-fast", {"Stop test suite immediately on first failure"}},
    {"--doe", {"Run DoE experiment: output CSV metrics to stdout and exit"}},
    {"--heartbeat-log=<mode>",
     {"Heartbeat logging mode (off|summary|full)", "off:     No heartbeat output (default)",
      "summary: Bucket aggregates in main CSV", "full:    Per-tick CSV to hb/run-<id>.csv"}},
    {"--disk-img=<path>", {"Use raw disk image file at <path>"}},
    {"--ram-disk=<MB>", {"RAM fallback size if no --disk-img (default: 1 MB)"}},
    {"--version, -v", {"Show version information and exit"}},
    {"--help, -h", {"Show this help message"}},
};
const size_t kCliOptionDocCount = sizeof kCliOptionDocs / sizeof kCliOptionDocs[0];

void cli_print_usage(FILE* out, const char* prog) {
    if (prog == nullptr) prog = "kelvaroth";
    std::fprintf(out, "Usage: %s [OPTIONS]\n", prog);
    std::fputs("Kelvaroth - A lightweight Forth virtual machine\n\n", out);
    std::fputs("Options:\n", out);
    // Descriptions start 20 characters in, after at least one space; a longer option keeps two
    // spaces after it and its continuation lines line up under its own first line.
    constexpr int kColumn = 17;
    for (const CliOptionDoc& doc : kCliOptionDocs) {
        const int length = static_cast<int>(std::strlen(doc.option));
        const int width = length <= kColumn ? kColumn : length + 1;
        std::fprintf(out, "  %-*s %s\n", width, doc.option, doc.lines[0]);
        for (size_t i = 1; i < kCliOptionDocMaxLines && doc.lines[i] != nullptr; ++i) {
            std::fprintf(out, "  %*s %s\n", width, "", doc.lines[i]);
        }
    }
    std::fputs("\n", out);
    std::fputs("Examples:\n", out);
    std::fprintf(out, "  %s                        # Start REPL with INFO logging\n", prog);
    std::fprintf(out, "  %s -s < script.forth      # Run script from stdin (no prompts)\n", prog);
    std::fprintf(out, "  %s --benchmark            # Run benchmarks with 1000 iterations\n", prog);
    std::fprintf(out, "  %s --disk-img=./disks/hollowmere.img  # Use disk image\n", prog);
}

void cli_print_version(FILE* out) { std::fprintf(out, "%s\n", kVersionText); }

int cli_resolve_log_level(const StartupOptions& opts) {
    if (opts.doe) return LOG_NONE;
    if (opts.run_tests_given && !opts.log_level_given && !opts.benchmark) return LOG_TEST;
    return opts.log_level;
}

void cli_apply_log_level(const StartupOptions& opts) {
    log_set_level(cli_resolve_log_level(opts));
    if (!opts.run_tests_given) return;
    log_message(LOG_WARN, "--run-tests flag is obsolete; tests now run automatically.");
    if (!opts.log_level_given && !opts.benchmark) {
        log_message(LOG_INFO, "Test mode enabled - using LOG_TEST level for diagnostics");
    }
}

uint64_t cli_ram_disk_bytes(uint32_t ram_disk_mb) {
    const uint64_t bytes = static_cast<uint64_t>(ram_disk_mb) * 1024u * 1024u;
    return bytes == 0 ? 1024 : bytes;
}
