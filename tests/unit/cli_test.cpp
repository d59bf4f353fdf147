// Command-line parsing, usage and version text, RAM-disk sizing and log-level resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "log.h"

namespace {

// Collects what a callee writes to a FILE*.
struct MemStream {
    // data and size are declared before f, so both exist when open_memstream is given their
    // addresses during construction.
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    // Flushing updates data and size; the text is copied before the stream is closed and the
    // buffer freed, and f is set to null so the destructor does not close it a second time.
    std::string take() {
        std::fflush(f);
        std::string s(data, size);
        std::fclose(f);
        std::free(data);
        f = nullptr;
        return s;
    }
    // Handles a stream that was never taken, as when a test stops early.
    ~MemStream() {
        if (f != nullptr) {
            std::fclose(f);
            std::free(data);
        }
    }
};

struct Parsed {
    CliResult result;
    StartupOptions opts;
    std::string out;
    std::string err;
};

// argv[0] is the program name, followed by the arguments; the pointers refer to the strings in
// args, which outlive the call.
Parsed parse(const std::vector<std::string>& args, const char* prog = "kv") {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(prog));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    MemStream out, err;
    Parsed p;
    // Standard output and standard error each get their own memory stream, so the tests can check
    // which text went where.
    p.result = cli_parse(static_cast<int>(argv.size()), argv.data(), &p.opts, out.f, err.f);
    p.out = out.take();
    p.err = err.take();
    return p;
}

std::string usage_for(const char* prog) {
    MemStream m;
    cli_print_usage(m.f, prog);
    return m.take();
}

const std::string kVersionLine = "Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00\n";

TEST(CliUsage, ExactText) {
    const std::string expected =
        "Usage: kv [OPTIONS]\n"
        "Kelvaroth - A lightweight Forth virtual machine\n\n"
        "Options:\n"
        "  -s                Script/silent mode - suppress prompts and 'ok' output (for piped input)\n"
        "  --break-me        \xF0\x9F\x94\xA5 ULTRA-COMPREHENSIVE diagnostic mode - tests EVERYTHING\n"
        "  --benchmark [N]   Run performance benchmarks (default: 1000 iterations)\n"
        "  --log-error       Set logging level to ERROR (only errors)\n"
        "  --log-warn        Set logging level to WARN (warnings and errors)\n"
        "  --log-info        Set logging level to INFO (default)\n"
        "  --log-test        Set logging level to TEST (test results_run_01_2025_12_08 only)\n"
        "  --log-debug       Set logging level to DEBUG (all messages)\n"
        "  --log-none        Disable all logging (maximum performance)\n"
        "  --fail-fast       Stop test suite immediately on first failure\n"
        "  --doe             Run DoE experiment: output CSV metrics to stdout and exit\n"
        "  --heartbeat-log=<mode>  Heartbeat logging mode (off|summary|full)\n"
        "                          off:     No heartbeat output (default)\n"
        "                          summary: Bucket aggregates in main CSV\n"
        "                          full:    Per-tick CSV to hb/run-<id>.csv\n"
        "  --disk-img=<path> Use raw disk image file at <path>\n"
        "  --ram-disk=<MB>   RAM fallback size if no --disk-img (default: 1 MB)\n"
        "  --version, -v     Show version information and exit\n"
        "  --help, -h        Show this help message\n\n"
        "Examples:\n"
        "  kv                        # Start REPL with INFO logging\n"
        "  kv -s < script.forth      # Run script from stdin (no prompts)\n"
        "  kv --benchmark            # Run benchmarks with 1000 iterations\n"
        "  kv --disk-img=./disks/hollowmere.img  # Use disk image\n";
    // The whole usage text must match byte for byte, including the program name in each example
    // line.
    EXPECT_EQ(usage_for("kv"), expected);
}

// Arguments that stop parsing at once: what is printed where, and the exit status.
struct ImmediateCase {
    std::vector<std::string> args;
    CliResult result;
    std::string out;  // "<usage>" stands for the usage text of "kv"
    std::string err;
};

// The first option that ends parsing decides: -v before --bogus wins and --help before -v prints
// the usage. An unknown option prints its name and the usage on standard output; a bad value goes
// to standard error alone. --heartbeat-log and --ram-disk without '=' are unknown, and their
// values are matched exactly, case included.
const ImmediateCase kImmediateCases[] = {
    {{"-v"}, CLI_EXIT_OK, kVersionLine, ""},
    {{"--version"}, CLI_EXIT_OK, kVersionLine, ""},
    {{"-s", "--version", "--bogus"}, CLI_EXIT_OK, kVersionLine, ""},
    {{"-h"}, CLI_EXIT_OK, "<usage>", ""},
    {{"--help", "-v"}, CLI_EXIT_OK, "<usage>", ""},
    {{"--bogus"}, CLI_EXIT_FAILURE, "Unknown option: --bogus\n<usage>", ""},
    {{"--bogus", "-v"}, CLI_EXIT_FAILURE, "Unknown option: --bogus\n<usage>", ""},
    {{"-S"}, CLI_EXIT_FAILURE, "Unknown option: -S\n<usage>", ""},
    {{"--LOG-ERROR"}, CLI_EXIT_FAILURE, "Unknown option: --LOG-ERROR\n<usage>", ""},
    {{"--doe-"}, CLI_EXIT_FAILURE, "Unknown option: --doe-\n<usage>", ""},
    {{"--heartbeat-log"}, CLI_EXIT_FAILURE, "Unknown option: --heartbeat-log\n<usage>", ""},
    {{"--ram-disk"}, CLI_EXIT_FAILURE, "Unknown option: --ram-disk\n<usage>", ""},
    {{""}, CLI_EXIT_FAILURE, "Unknown option: \n<usage>", ""},
    // A count after --benchmark that is not positive is left for normal parsing.
    {{"--benchmark", "0"}, CLI_EXIT_FAILURE, "Unknown option: 0\n<usage>", ""},
    {{"--benchmark", "-3"}, CLI_EXIT_FAILURE, "Unknown option: -3\n<usage>", ""},
    {{"--benchmark", "x7"}, CLI_EXIT_FAILURE, "Unknown option: x7\n<usage>", ""},
    {{"--heartbeat-log=OFF"}, CLI_EXIT_FAILURE, "",
     "Invalid --heartbeat-log value: OFF (expected off|summary|full)\n"},
    {{"--heartbeat-log="}, CLI_EXIT_FAILURE, "",
     "Invalid --heartbeat-log value:  (expected off|summary|full)\n"},
    {{"--heartbeat-log=offx", "-v"}, CLI_EXIT_FAILURE, "",
     "Invalid --heartbeat-log value: offx (expected off|summary|full)\n"},
    {{"--ram-disk=0"}, CLI_EXIT_FAILURE, "", "Invalid --ram-disk value: 0 (positive MB expected)\n"},
    {{"--ram-disk=000"}, CLI_EXIT_FAILURE, "", "Invalid --ram-disk value: 000 (positive MB expected)\n"},
    {{"--ram-disk="}, CLI_EXIT_FAILURE, "", "Invalid --ram-disk value:  (positive MB expected)\n"},
    {{"--ram-disk=12x"}, CLI_EXIT_FAILURE, "", "Invalid --ram-disk value: 12x (positive MB expected)\n"},
    {{"--ram-disk=-1"}, CLI_EXIT_FAILURE, "", "Invalid --ram-disk value: -1 (positive MB expected)\n"},
    {{"--ram-disk=+5"}, CLI_EXIT_FAILURE, "", "Invalid --ram-disk value: +5 (positive MB expected)\n"},
    {{"--ram-disk= 5"}, CLI_EXIT_FAILURE, "", "Invalid --ram-disk value:  5 (positive MB expected)\n"},
    {{"--ram-disk=4294967296"}, CLI_EXIT_FAILURE, "",
     "Invalid --ram-disk value: 4294967296 (positive MB expected)\n"},
    // Would wrap back into range in 64 bits if the bound were only checked at the end.
    {{"--ram-disk=18446744073709551617"}, CLI_EXIT_FAILURE, "",
     "Invalid --ram-disk value: 18446744073709551617 (positive MB expected)\n"},
    {{"--ram-disk=0", "-v"}, CLI_EXIT_FAILURE, "", "Invalid --ram-disk value: 0 (positive MB expected)\n"},
    {{"-s", "--ram-disk=1", "--ram-disk=0"}, CLI_EXIT_FAILURE, "",
     "Invalid --ram-disk value: 0 (positive MB expected)\n"},
};

TEST(CliParse, ImmediateActions) {
    // The usage is produced once and put in place of the "<usage>" marker; 7 is that marker's
    // length.
    const std::string usage = usage_for("kv");
    for (const ImmediateCase& c : kImmediateCases) {
        std::string label;
        // The label lists the arguments in brackets, so a failing case shows which command line it
        // was.
        for (const std::string& a : c.args) label += "[" + a + "]";
        std::string want_out = c.out;
        if (const size_t at = want_out.find("<usage>"); at != std::string::npos) want_out.replace(at, 7, usage);
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result, c.result) << label;
        EXPECT_EQ(p.out, want_out) << label;
        EXPECT_EQ(p.err, c.err) << label;
    }
}

TEST(CliParse, UsageUsesProgramNameAsGiven) {
    // The name is used as given, full path included, in the Usage line and in the examples; a null
    // name falls back to "kelvaroth".
    const Parsed p = parse({"-h"}, "/opt/bin/kelvaroth");
    // rfind from position 0 only matches at the start, so this checks for a prefix.
    EXPECT_EQ(p.out.rfind("Usage: /opt/bin/kelvaroth [OPTIONS]\n", 0), 0u);
    EXPECT_NE(p.out.find("  /opt/bin/kelvaroth --benchmark            #"), std::string::npos);
    EXPECT_EQ(usage_for(nullptr).rfind("Usage: kelvaroth [OPTIONS]\n", 0), 0u);
}

// Accepted command lines and the record they leave behind.
struct RunCase {
    std::vector<std::string> args;
    StartupOptions want;
};

// Builds default options and applies one change to them; the captureless lambdas below convert to
// this function pointer.
StartupOptions with(void (*edit)(StartupOptions&)) {
    StartupOptions o;
    edit(o);
    return o;
}

// Later options override earlier ones for the log level, the disk path and the benchmark count.
// --benchmark takes a following positive number as its count, reading only its leading digits
// ("7x" gives 7), and leaves an option such as -s to be parsed as usual. The heartbeat modes leave
// every compared field at its default, an empty --disk-img= restores the default path, and
// --ram-disk accepts leading zeros and the whole uint32 range.
const RunCase kRunCases[] = {
    {{}, StartupOptions{}},
    {{"-s"}, with([](StartupOptions& o) { o.script_mode = true; })},
    {{"--break-me"}, with([](StartupOptions& o) { o.break_me = true; })},
    {{"--fail-fast"}, with([](StartupOptions& o) { o.fail_fast = true; })},
    {{"--doe"}, with([](StartupOptions& o) { o.doe = true; })},
    {{"--doe-experiment"}, with([](StartupOptions& o) { o.doe = true; })},
    {{"--run-tests"}, with([](StartupOptions& o) { o.run_tests_given = true; })},
    {{"--benchmark"}, with([](StartupOptions& o) { o.benchmark = true; })},
    {{"--benchmark", "7"}, with([](StartupOptions& o) {
         o.benchmark = true;
         o.benchmark_iterations = 7;
     })},
    {{"--benchmark", "7x"}, with([](StartupOptions& o) {
         o.benchmark = true;
         o.benchmark_iterations = 7;
     })},
    {{"--benchmark", "-s"}, with([](StartupOptions& o) {
         o.benchmark = true;
         o.script_mode = true;
     })},
    {{"--benchmark", "--benchmark", "3"}, with([](StartupOptions& o) {
         o.benchmark = true;
         o.benchmark_iterations = 3;
     })},
    // Too large for the count: saturates instead of wrapping.
    {{"--benchmark", "99999999999"}, with([](StartupOptions& o) {
         o.benchmark = true;
         o.benchmark_iterations = INT32_MAX;
     })},
    {{"--log-error"}, with([](StartupOptions& o) {
         o.log_level = LOG_ERROR;
         o.log_level_given = true;
     })},
    {{"--log-warn"}, with([](StartupOptions& o) {
         o.log_level = LOG_WARN;
         o.log_level_given = true;
     })},
    {{"--log-info"}, with([](StartupOptions& o) { o.log_level_given = true; })},
    {{"--log-test"}, with([](StartupOptions& o) {
         o.log_level = LOG_TEST;
         o.log_level_given = true;
     })},
    {{"--log-none", "--log-debug"}, with([](StartupOptions& o) {
         o.log_level = LOG_DEBUG;
         o.log_level_given = true;
     })},
    {{"--log-debug", "--log-none"}, with([](StartupOptions& o) {
         o.log_level = LOG_NONE;
         o.log_level_given = true;
     })},
    {{"--heartbeat-log=off", "--heartbeat-log=summary", "--heartbeat-log=full"}, StartupOptions{}},
    {{"--disk-img=./d.img"}, with([](StartupOptions& o) { o.disk_image_path = "./d.img"; })},
    {{"--disk-img=./d.img", "--disk-img="}, StartupOptions{}},
    {{"--ram-disk=4294967295"}, with([](StartupOptions& o) { o.ram_disk_mb = 4294967295u; })},
    {{"--ram-disk=0007"}, with([](StartupOptions& o) { o.ram_disk_mb = 7; })},
};

TEST(CliParse, AcceptedOptions) {
    for (const RunCase& c : kRunCases) {
        std::string label;
        for (const std::string& a : c.args) label += "[" + a + "]";
        const Parsed p = parse(c.args);
        // ASSERT stops at a rejected command line, since the options it left would mean nothing.
        ASSERT_EQ(p.result, CLI_RUN) << label;
        EXPECT_EQ(p.out, "") << label;
        EXPECT_EQ(p.err, "") << label;
        const StartupOptions& g = p.opts;
        const StartupOptions& w = c.want;
        // Fields are compared one by one, so a failure names the field as well as the arguments.
        EXPECT_EQ(g.script_mode, w.script_mode) << label;
        EXPECT_EQ(g.break_me, w.break_me) << label;
        EXPECT_EQ(g.benchmark, w.benchmark) << label;
        EXPECT_EQ(g.benchmark_iterations, w.benchmark_iterations) << label;
        EXPECT_EQ(g.log_level, w.log_level) << label;
        EXPECT_EQ(g.log_level_given, w.log_level_given) << label;
        EXPECT_EQ(g.fail_fast, w.fail_fast) << label;
        EXPECT_EQ(g.doe, w.doe) << label;
        EXPECT_EQ(g.run_tests_given, w.run_tests_given) << label;
        EXPECT_EQ(g.disk_image_path, w.disk_image_path) << label;
        EXPECT_EQ(g.ram_disk_mb, w.ram_disk_mb) << label;
    }
}

TEST(CliRamDisk, BytesDoNotWrap) {
    struct {
        uint32_t mb;
        uint64_t bytes;
    } const cases[] = {
        {0, 1024},
        {1, 1048576},
        {4194303, 4194303ull << 20},
        {4194304, 4194304ull << 20},  // a 32-bit count of KiB would wrap to zero here
        {4294967295u, 4294967295ull << 20},
    };
    // cli_ram_disk_bytes shifts MiB into 64 bits, so even 4294967295 MiB stays exact; a count of 0
    // gives 1024 bytes rather than zero.
    for (const auto& c : cases) EXPECT_EQ(cli_ram_disk_bytes(c.mb), c.bytes) << c.mb;
}

// Level chosen after parsing, and which of the two --run-tests notices get through it.
struct LevelCase {
    std::vector<std::string> args;
    int level;
    bool warn_shown;
    bool info_shown;
};

// With --run-tests alone the level becomes LOG_TEST and both notices show. An explicit level wins;
// the warning then shows only at levels that pass WARN, and the test-mode notice not at all.
// --benchmark gives LOG_INFO in place of LOG_TEST, and --doe forces LOG_NONE over every other
// choice.
const LevelCase kLevelCases[] = {
    {{}, LOG_INFO, false, false},
    {{"--log-debug"}, LOG_DEBUG, false, false},
    {{"--run-tests"}, LOG_TEST, true, true},
    {{"--run-tests", "--log-debug"}, LOG_DEBUG, true, false},
    {{"--log-warn", "--run-tests"}, LOG_WARN, true, false},
    {{"--run-tests", "--log-info"}, LOG_INFO, true, false},
    {{"--run-tests", "--log-error"}, LOG_ERROR, false, false},
    {{"--log-none", "--run-tests"}, LOG_NONE, false, false},
    {{"--run-tests", "--benchmark"}, LOG_INFO, true, false},
    {{"--doe", "--log-debug"}, LOG_NONE, false, false},
    {{"--doe", "--run-tests"}, LOG_NONE, false, false},
};

TEST(CliLogLevel, Resolution) {
    // Applying the level changes the global logger, so the level is saved here and restored after
    // the loop.
    const int saved = log_get_level();
    for (const LevelCase& c : kLevelCases) {
        std::string label;
        for (const std::string& a : c.args) label += "[" + a + "]";
        const Parsed p = parse(c.args);
        ASSERT_EQ(p.result, CLI_RUN) << label;
        EXPECT_EQ(cli_resolve_log_level(p.opts), c.level) << label;

        MemStream log;
        // Log output goes to the memory stream only while the level is applied, and the stream is
        // set back before take() closes that memory stream.
        log_set_stream(log.f);
        cli_apply_log_level(p.opts);
        log_set_stream(nullptr);
        const std::string text = log.take();
        // The level cli_apply_log_level actually sets must agree with the one
        // cli_resolve_log_level reported.
        EXPECT_EQ(log_get_level(), c.level) << label;
        // Each notice is matched together with its level label and the escape sequence that
        // follows it.
        const bool warn = text.find("WARN: \x1b[0m--run-tests flag is obsolete; tests now run automatically.\n") !=
                          std::string::npos;
        const bool info = text.find("INFO: \x1b[0mTest mode enabled - using LOG_TEST level for diagnostics\n") !=
                          std::string::npos;
        EXPECT_EQ(warn, c.warn_shown) << label;
        EXPECT_EQ(info, c.info_shown) << label;
        // The line count must equal the number of notices found, so applying the level prints
        // nothing else.
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_EQ(lines, size_t{warn} + size_t{info}) << label;
    }
    log_set_level(saved);
}

}  // namespace
