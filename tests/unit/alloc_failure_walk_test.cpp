// Fails each counted allocation in turn over what a session does first — the VM, the block layer
// and its volume, the worker's start, INIT with the shipped capsule, a short script — and shows
// that every failure is reported as documented and stops the run, or is absorbed without changing
// what the script prints, and that nothing is left in use once the host has torn down.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "host_setup.h"
#include "log.h"
#include "vm/alloc.h"
#include "vm/interpret.h"
#include "vm/vm.h"
#include "vm_fixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCapsule = fs::path(__FILE__).parent_path() / "../../capsules/core/init.4th";

// The one absorbed failure the script notices: without its volume, the disk blocks are gone.
constexpr const char* kMountFailed = "blk: volume mount failed (rc=-7) — running without disk blocks";
constexpr size_t kFirstBlockLine = 5;

// What an allocation site says when its allocation fails, and whether the failure stops the work
// (ERROR and the error flag) or is absorbed (a WARN, the system carries on without the part).
struct AllocMessage {
    const char* level;  // "ERROR" or "WARN"
    const char* prefix;
};
constexpr AllocMessage kAllocMessages[] = {
    {"ERROR", "vm_init: out of memory"},
    {"ERROR", "vm_init: hotwords cache alloc failed"},
    {"ERROR", "vm_init: rolling window alloc failed"},
    {"ERROR", "vm_init: SSM L8 state alloc failed"},
    {"ERROR", "vm_init: SSM config alloc failed"},
    {"ERROR", "vm_create_word: malloc failed for '"},
    {"ERROR", "INIT: Failed to allocate memory for init.4th ("},
    {"WARN", "vm_create_word: transition metrics malloc failed for '"},
    {"WARN", "heartbeat: worker allocation failed, using inline heartbeat"},
    {"WARN", kMountFailed},
};

// The ERROR and WARN lines of a captured log, as "LEVEL: message".
std::vector<std::string> problem_lines(const std::string& log) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < log.size()) {
        size_t end = log.find('\n', pos);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(pos, end - pos);
        pos = end + 1;
        const size_t reset = line.find("\x1b[0m");
        if (reset == std::string::npos) continue;
        for (const char* level : {"ERROR", "WARN"}) {
            const std::string tag = std::string("] ") + level + ": ";
            if (line.rfind(tag, reset) != std::string::npos) out.push_back(level + (": " + line.substr(reset + 4)));
        }
    }
    return out;
}

// Whether a problem line is an allocation site's documented message; level "" takes either.
bool is_alloc_message(const std::string& line, const std::string& level) {
    for (const AllocMessage& m : kAllocMessages) {
        if (!level.empty() && level != m.level) continue;
        if (line.rfind(std::string(m.level) + ": " + m.prefix, 0) == 0) return true;
    }
    return false;
}

enum class Stage { kNone, kSetup, kInit, kScript };

const char* stage_name(Stage s) {
    switch (s) {
        case Stage::kNone: return "nothing";
        case Stage::kSetup: return "set-up";
        case Stage::kInit: return "INIT";
        case Stage::kScript: return "the script";
    }
    return "?";
}

struct WalkRun {
    bool reached = false;   // the nth allocation came (and failed)
    Stage stopped = Stage::kNone;
    size_t line = 0;        // the script line that failed
    std::string out;        // what the script printed
    std::string log;
    std::string err;        // standard error, where the host's set-up failures go
    int64_t leaked = 0;     // bytes still in use after teardown and reset
};

// Standard error redirected into a scratch file while alive.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string text() {
        restore();
        std::string s;
        std::rewind(file_);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
        return s;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    FILE* file_ = nullptr;
    int saved_ = -1;
};

// One variant of the walk: where the blocks live and which block the script writes.
struct WalkCase {
    const char* name;
    bool image;      // a formatted disk image on the FILE backend; else the RAM disk
    unsigned block;  // the block the script writes, UPDATEs and FLUSHes
};

class AllocWalkTest : public ::testing::TestWithParam<WalkCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kCapsule)) << kCapsule;
        opts_.capsule_path = fs::canonical(kCapsule).string();
        opts_.ram_disk_mb = 1;
        if (GetParam().image) make_image();
    }
    void TearDown() override {
        if (!dir_.empty()) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    // A small image that the first run formats, so that every later mount reads a real header,
    // BAM and relocation map, and disk blocks take writes.
    void make_image() {
        image_ = scratch() / "disk.img";
        std::ofstream(image_, std::ios::binary) << std::string(600 * 1024, '\0');
        opts_.disk_image_path = image_.string();
        auto vm = std::make_unique<VM>();
        log_set_level(LOG_NONE);
        ASSERT_TRUE(host_start(vm.get(), opts_));
        interpret(vm.get(), "2048 BLK-CONFIRM-FORMAT");
        EXPECT_EQ(vm->error, 0);
        host_teardown(vm.get());
        host_reset_process_state();
        std::ifstream in(image_, std::ios::binary);
        pristine_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<std::string> script() const {
        const std::string b = std::to_string(GetParam().block);
        return {
            ": SQ DUP * ;",
            "VOCABULARY TOOLS  TOOLS DEFINITIONS",
            ": CUBE DUP SQ * ;",
            "FORTH DEFINITIONS",
            ": CONST CREATE , DOES> @ ;  7 CONST SEVEN",
            b + " BLOCK 1000 + 75 SWAP C! UPDATE FLUSH  EMPTY-BUFFERS",
            b + " BLOCK 1000 + C@ .  SEVEN SQ .  TOOLS 3 CUBE . FORTH",
            "FORGET CONST  : CONST 8 ;  CONST 7 + .",
        };
    }

    // The session with the nth allocation failing (0: none fails).
    WalkRun run(uint64_t nth) {
        if (!pristine_.empty()) std::ofstream(image_, std::ios::binary) << pristine_;
        WalkRun r;
        const uint64_t before = mem_stats().bytes_in_use;
        {
            auto vm = std::make_unique<VM>();
            LogCapture log;
            log_set_level(LOG_WARN);
            StderrCapture err;
            std::FILE* out = std::tmpfile();
            mem_fail_nth(nth);
            if (!host_setup(vm.get(), opts_)) {
                r.stopped = Stage::kSetup;
            } else {
                vm->out = out;
                host_set_fence(vm.get());
                if (!host_run_init(vm.get())) {
                    r.stopped = Stage::kInit;
                } else {
                    const std::vector<std::string> lines = script();
                    for (size_t i = 0; i < lines.size() && r.stopped == Stage::kNone; ++i) {
                        interpret(vm.get(), lines[i].c_str());
                        if (vm->error != 0) {
                            r.stopped = Stage::kScript;
                            r.line = i;
                        }
                    }
                }
            }
            r.reached = nth != 0 && !mem_fail_pending();
            mem_fail_nth(0);
            host_teardown(vm.get());
            std::fflush(out);
            std::rewind(out);
            char buf[256];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) r.out.append(buf, n);
            std::fclose(out);
            r.err = err.text();
            r.log = log.text();
        }
        host_reset_process_state();
        r.leaked = static_cast<int64_t>(mem_stats().bytes_in_use - before);
        return r;
    }

    // The program's entry, in a child whose nth allocation fails: its exit status and standard
    // error. The built binary has no way to arm the switch, and gets none just for this.
    std::pair<int, std::string> host_exit(uint64_t nth) {
        const fs::path err_path = scratch() / "stderr";
        std::vector<std::string> args{"kelvaroth", "-s"};
        if (GetParam().image) args.push_back("--disk-img=" + image_.string());
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(in, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            mem_fail_nth(nth);
            _exit(host_main(static_cast<int>(args.size()), argv.data()));
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return {-1, ""};
        std::ifstream in(err_path, std::ios::binary);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
    }
    const fs::path& scratch() {
        if (dir_.empty()) {
            // In memory where there is a memory file system: the walk flushes the image each run.
            char templ[] = "/dev/shm/kelvaroth-walk-XXXXXX";
            if (!fs::is_directory("/dev/shm")) std::memcpy(templ, "/tmp/", 5);
            EXPECT_NE(mkdtemp(templ), nullptr);
            dir_ = templ;
        }
        return dir_;
    }

    HostSetupOptions opts_;
    fs::path dir_, image_;
    std::string pristine_;
};

TEST_P(AllocWalkTest, EveryFailedAllocationIsReportedOrAbsorbedAndLeaksNothing) {
    const WalkRun clean = run(0);
    ASSERT_EQ(clean.stopped, Stage::kNone) << clean.log;
    ASSERT_EQ(clean.out, "75 49 27 15 ");
    if (GetParam().image) {
        // The FLUSH reached the image, not only the volume's pages.
        std::ifstream in(image_, std::ios::binary);
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), pristine_);
    }
    const std::vector<std::string> clean_problems = problem_lines(clean.log);
    ASSERT_EQ(clean.leaked, 0);

    uint64_t nth = 1;
    int stopped[4] = {};
    std::vector<std::pair<uint64_t, std::string>> setup_failures;  // n and its message
    for (;; ++nth) {
        const WalkRun r = run(nth);
        if (!r.reached) {
            EXPECT_EQ(r.stopped, Stage::kNone) << nth;
            break;
        }
        SCOPED_TRACE("allocation " + std::to_string(nth) + ", stopped in " + stage_name(r.stopped) +
                     (r.stopped == Stage::kScript ? " at: " + script()[r.line] : "") + "\n" + r.err + r.log);
        EXPECT_EQ(r.leaked, 0);
        ++stopped[static_cast<int>(r.stopped)];

        // The first problem the failure causes is its own site's documented message.
        std::vector<std::string> fresh;
        for (const std::string& p : problem_lines(r.log)) {
            bool known = false;
            for (const std::string& c : clean_problems) known = known || c == p;
            if (!known) fresh.push_back(p);
        }
        switch (r.stopped) {
            case Stage::kSetup:
                EXPECT_EQ(r.err, "Failed to initialize VM\n");
                ASSERT_FALSE(fresh.empty());
                EXPECT_TRUE(is_alloc_message(fresh.front(), "ERROR")) << fresh.front();
                setup_failures.emplace_back(nth, fresh.front().substr(fresh.front().find(": ") + 2));
                break;
            case Stage::kInit:
                EXPECT_EQ(r.err, "");
                ASSERT_FALSE(fresh.empty());
                EXPECT_TRUE(is_alloc_message(fresh.front(), "ERROR")) << fresh.front();
                break;
            case Stage::kScript:
                EXPECT_EQ(r.err, "");
                ASSERT_FALSE(fresh.empty());
                if (fresh.front() == std::string("WARN: ") + kMountFailed) {
                    EXPECT_TRUE(GetParam().image);
                    EXPECT_EQ(r.line, kFirstBlockLine);
                } else {
                    EXPECT_TRUE(is_alloc_message(fresh.front(), "ERROR")) << fresh.front();
                }
                break;
            case Stage::kNone:
                // Absorbed: the script did all it does, and said no more than a documented WARN.
                EXPECT_EQ(r.err, "");
                EXPECT_EQ(r.out, clean.out);
                for (const std::string& p : fresh) EXPECT_TRUE(is_alloc_message(p, "WARN")) << p;
                break;
        }
    }
    // The walk went through every part of the session.
    EXPECT_GT(stopped[static_cast<int>(Stage::kSetup)], 0);
    EXPECT_GT(stopped[static_cast<int>(Stage::kInit)], 0);
    EXPECT_GT(stopped[static_cast<int>(Stage::kScript)], 0);

    // The host itself, for the first, a middle and the last set-up failure: its message, then
    // status 1.
    ASSERT_FALSE(setup_failures.empty());
    for (size_t i : {size_t{0}, setup_failures.size() / 2, setup_failures.size() - 1}) {
        const auto& [n, message] = setup_failures[i];
        const auto [status, err] = host_exit(n);
        EXPECT_EQ(status, 1) << n << "\n" << err;
        EXPECT_NE(err.find(message), std::string::npos) << n << ": " << message << "\n" << err;
        EXPECT_NE(err.find("Failed to initialize VM\n"), std::string::npos) << n << "\n" << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, AllocWalkTest,
                         ::testing::Values(WalkCase{"RamDisk", false, 100}, WalkCase{"Image", true, 2050}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

}  // namespace
