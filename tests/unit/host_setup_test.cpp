// The host's start-up and teardown API, as tests and fuzz targets use it: a VM set up exactly as the
// host sets it up (capsule from the path given), torn down without a byte left over, any number of
// times in one process, and the process-wide settings put back between runs.
#include "host_setup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "log.h"
#include "vm/alloc.h"
#include "vm/crash.h"
#include "vm/interpret.h"
#include "vm/search.h"
#include "vm/vm.h"
#include "vm_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kCoreCapsule = std::string(KELVAROTH_SOURCE_DIR) + "/capsules/core/init.4th";

bool defined(VM* vm, const char* name) { return dict_find(vm, name, std::strlen(name)) != nullptr; }

class HostSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_reset_process_state();
        log_set_level(LOG_NONE);
        vm_ = std::make_unique<VM>();
    }
    void TearDown() override {
        host_teardown(vm_.get());
        host_reset_process_state();
    }
    VM* vm() { return vm_.get(); }
    std::unique_ptr<VM> vm_;
};

TEST_F(HostSetupTest, StartsAsTheHostDoesFromTheCapsuleGivenAndLeavesNothingBehind) {
    const uint64_t before = mem_stats().bytes_in_use;
    const fs::path own = fs::temp_directory_path() / ("kv_capsule_" + std::to_string(getpid()) + ".4th");
    std::ofstream(own) << "A capsule of this test.\n\nBlock 1\n: OWN-WORD 42 ;\n";
    struct Run {
        std::string capsule;
        const char* expect_word;
        const char* absent_word;
    } const runs[] = {
        {kCoreCapsule, "NIP", "OWN-WORD"},
        {own.string(), "OWN-WORD", "NIP"},
        {kCoreCapsule, "NIP", "OWN-WORD"},  // nothing of the run before is left
    };
    for (const Run& r : runs) {
        HostSetupOptions opts;
        opts.capsule_path = r.capsule;
        ASSERT_TRUE(host_start(vm(), opts)) << r.capsule;
        EXPECT_TRUE(defined(vm(), r.expect_word)) << r.capsule;
        EXPECT_FALSE(defined(vm(), r.absent_word)) << r.capsule;
        EXPECT_TRUE(defined(vm(), "BIRTH")) << "the capsule words";
        // The fence covers everything registered before INIT, the capsule words included.
        interpret(vm(), "FORGET BIRTH");
        EXPECT_EQ(vm()->error, 1) << r.capsule;
        vm_clear_error(vm());
        // The RAM disk formatted and a block written to it, as a user would.
        interpret(vm(), "2048 BLK-CONFIRM-FORMAT  2048 BLOCK 65 SWAP C! UPDATE FLUSH");
        EXPECT_EQ(vm()->error, 0) << r.capsule;
        host_teardown(vm());
        host_reset_process_state();
        log_set_level(LOG_NONE);
        EXPECT_EQ(mem_stats().bytes_in_use, before) << r.capsule;
    }
    fs::remove(own);
}

TEST_F(HostSetupTest, AMissingCapsuleIsSkippedAndABadImageFallsBackToTheRamDisk) {
    HostSetupOptions opts;
    opts.capsule_path = "/nonexistent/kv/init.4th";
    opts.disk_image_path = "/nonexistent/kv/disk.img";
    LogCapture capture;
    log_set_level(LOG_INFO);
    ASSERT_TRUE(host_start(vm(), opts));
    const std::string log = log_messages(capture.text(), false);
    EXPECT_NE(log.find("Disk image '/nonexistent/kv/disk.img' not found or not accessible; falling back to RAM disk"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("INIT: /nonexistent/kv/init.4th not found — skipping"), std::string::npos) << log;
    EXPECT_FALSE(defined(vm(), "NIP"));
    interpret(vm(), "2048 BLOCK DROP");
    EXPECT_EQ(vm()->error, 0) << "the RAM disk is mounted";
    log_set_level(LOG_NONE);
}

TEST_F(HostSetupTest, TheResetPutsProcessWideSettingsBack) {
    log_set_level(LOG_DEBUG);
    init_set_capsule_path("/elsewhere/init.4th");
    mem_fail_nth(1);
    host_reset_process_state();
    EXPECT_EQ(log_get_level(), LOG_INFO);
    EXPECT_STREQ(init_capsule_path(), kInitPath);
    EXPECT_FALSE(mem_should_fail()) << "the allocation-failure switch is off";
    log_set_level(LOG_NONE);
}

// Only the host installs the crash report: a test or fuzz target under a sanitizer keeps the
// handlers it had.
TEST_F(HostSetupTest, BuildingAVmLeavesTheSignalHandlersAlone) {
    struct sigaction before{};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &before), 0);
    HostSetupOptions opts;
    opts.capsule_path = kCoreCapsule;
    ASSERT_TRUE(host_start(vm(), opts));
    struct sigaction after{};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &after), 0);
    EXPECT_EQ(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(before.sa_handler));
}

TEST(CapsuleLookup, InstalledCapsuleSitsBesideTheBinarysDirectory) {
    const struct {
        const char* exe;
        const char* capsule;
    } cases[] = {
        {"/usr/bin/kelvaroth", "/usr/share/kelvaroth/capsules/core/init.4th"},
        {"/opt/kv/bin/kelvaroth", "/opt/kv/share/kelvaroth/capsules/core/init.4th"},
        {"/bin/kelvaroth", "/share/kelvaroth/capsules/core/init.4th"},
        {"/kelvaroth", "/share/kelvaroth/capsules/core/init.4th"},
        {"bin/kelvaroth", "./share/kelvaroth/capsules/core/init.4th"},
        {"kelvaroth", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(host_installed_capsule_path(c.exe), c.capsule) << c.exe;
}

// The working directory's capsule wins over the installed one; with neither, the local path is kept
// so that INIT reports it missing as before.
TEST(CapsuleLookup, ChoosesLocalThenInstalledThenLocal) {
    const fs::path root = fs::temp_directory_path() / ("kv_lookup_" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path installed = root / "prefix/share/kelvaroth/capsules/core/init.4th";
    const fs::path local = root / "work/capsules/core/init.4th";
    const std::string exe = (root / "prefix/bin/kelvaroth").string();
    const struct {
        bool local_exists;
        bool installed_exists;
        fs::path expect;
    } cases[] = {
        {true, true, local},
        {true, false, local},
        {false, true, installed},
        {false, false, local},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        for (const auto& [exists, path] : {std::pair{c.local_exists, local}, {c.installed_exists, installed}}) {
            if (!exists) continue;
            fs::create_directories(path.parent_path());
            std::ofstream(path) << "Block 1\n";
        }
        EXPECT_EQ(host_choose_capsule_path(local.string(), exe), c.expect.string())
            << "local " << c.local_exists << ", installed " << c.installed_exists;
    }
    fs::remove_all(root);
}

}  // namespace
