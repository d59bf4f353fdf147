// The host's block device, end to end: the whole start-up and shutdown run in a child process on
// disk image files made here, which the transcript tests cannot create.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host.h"

namespace {

namespace fs = std::filesystem;

// status stays -1 when fork or waitpid fails; otherwise it is the exit code, or 128 plus the
// signal number.
struct HostRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A missing file reads as an empty string, because the failed stream yields an empty range.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Each test gets its own directory from mkdtemp, removed with everything in it at teardown, and an
// error on removal is ignored.
class HostDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/kelvaroth-host-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the program's entry in a child whose working directory is the scratch directory, with
    // input on standard input; the child ends with the entry's status.
    HostRun run(const std::vector<std::string>& args, const std::string& input) {
        write_file(dir_ / "stdin", input);
        // Flushing before fork keeps output the parent has buffered from being written a second
        // time by the child.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            // 126 marks a failure to set up the child, before the entry runs.
            if (chdir(dir_.c_str()) != 0) _exit(126);
            const int in = open("stdin", O_RDONLY);
            const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            // owned is the argv[0] name followed by the test's arguments, and it lives until
            // _exit, so the pointers taken from it stay valid throughout host_main.
            std::vector<std::string> owned{"kelvaroth"};
            owned.insert(owned.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : owned) argv.push_back(a.data());
            argv.push_back(nullptr);
            // _exit ends the child with the entry's status without running the parent's exit
            // handlers.
            _exit(host_main(static_cast<int>(owned.size()), argv.data()));
        }
        HostRun r;
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) return r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(dir_ / "stdout");
        r.err = slurp(dir_ / "stderr");
        return r;
    }
    fs::path path(const char* name) const { return dir_ / name; }

private:
    fs::path dir_;
};

TEST_F(HostDiskTest, UnrecognisedImageIsReadButNeverWritten) {
    const std::string garbage(1024 * 1024, '\xA5');
    write_file(path("garbage.img"), garbage);
    // The image is 0xA5 throughout, so C@ prints 165; the buffer, the access grant and the flush
    // would write block 2048 if anything did.
    const HostRun r = run({"-s", "--log-info", "--disk-img=garbage.img"},
                          "2048 BLOCK C@ .\n2048 BUFFER\n1 2048 BLK-ACL-ALLOW!\nSAVE-BUFFERS FLUSH\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "165 ");
    // 1048576 bytes at 1024 per block gives the 1024 blocks.
    EXPECT_NE(r.err.find("blkio: backend=FILE fbs=1024 blocks=1024 size=1048576B ro=0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unrecognised disk header (magic=0xa5a5a5a5"), std::string::npos) << r.err;
    EXPECT_TRUE(slurp(path("garbage.img")) == garbage) << "the image was modified";
}

TEST_F(HostDiskTest, FormattedImageKeepsBlocksAcrossRuns) {
    write_file(path("disk.img"), std::string(1024 * 1024, '\0'));
    HostRun r = run({"-s", "--log-error", "--disk-img=disk.img"},
                    "2048 BLK-CONFIRM-FORMAT\n65 2048 BUFFER C! UPDATE FLUSH\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The format has placed its header magic at the start of the image.
    EXPECT_EQ(slurp(path("disk.img")).substr(0, 4), "RVLK");
    r = run({"-s", "--log-error", "--disk-img=disk.img"}, "2048 BLOCK C@ .\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "65 ");
    // Formatting and writing left the file at its original size.
    EXPECT_EQ(fs::file_size(path("disk.img")), 1024u * 1024u);
}

// UPDATE without FLUSH: the shutdown writes the block back, whichever way the run ends.
TEST_F(HostDiskTest, UpdatedBlocksSurviveTheEndOfARunWithoutFlush) {
    // The run ends once by BYE and once by running out of input.
    for (const char* end : {"BYE\n", ""}) {
        write_file(path("disk.img"), std::string(1024 * 1024, '\0'));
        // Formatting in its own run means the next run begins on an already formatted image.
        HostRun r = run({"-s", "--log-error", "--disk-img=disk.img"}, "2048 BLK-CONFIRM-FORMAT FLUSH\n");
        ASSERT_EQ(r.status, 0) << r.err;
        r = run({"-s", "--log-error", "--disk-img=disk.img"},
                std::string("66 2048 BLOCK C! UPDATE 67 2300 BLOCK C! UPDATE\n") + end);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        r = run({"-s", "--log-error", "--disk-img=disk.img"}, "2048 BLOCK C@ . 2300 BLOCK C@ .\n");
        EXPECT_EQ(r.out, "66 67 ") << "ending with '" << end << "'";
    }
}

TEST_F(HostDiskTest, MissingImageFallsBackWithoutCreatingIt) {
    const HostRun r = run({"-s", "--log-info", "--disk-img=absent.img", "--ram-disk=3"}, "1 .\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 ");
    EXPECT_NE(r.err.find("Disk image 'absent.img' not found or not accessible; falling back to RAM disk"),
              std::string::npos)
        << r.err;
    // --ram-disk=3 gives 3072 blocks of 1024 bytes, which is 3145728 bytes.
    EXPECT_NE(r.err.find("blkio: backend=RAM fbs=1024 blocks=3072 size=3145728B ro=0"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("absent.img")));
}

TEST_F(HostDiskTest, ImageWithoutWholeBlocksStopsStartUp) {
    // 1500 bytes is not a whole number of 1024-byte blocks, so the entry exits 1 before printing
    // anything and leaves the file as it was.
    write_file(path("short.img"), std::string(1500, 'x'));
    const HostRun r = run({"-s", "--disk-img=short.img"}, "1 .\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Failed to open disk image 'short.img' (rc=-1)\n");
    EXPECT_EQ(slurp(path("short.img")), std::string(1500, 'x'));
}

// An image whose relocation map sends a RAM number the capsule fills (3) to a disk block. This
// system never makes such an entry, but an image can carry one: start-up stops at INIT with the
// reason, and the user's block on the image is left exactly as it was.
TEST_F(HostDiskTest, InitNeverWritesThroughARelocationOntoADiskBlock) {
    fs::create_directories(path("capsules/core"));
    // The capsule fills RAM blocks 1, 2 and 3 at start-up.
    write_file(path("capsules/core/init.4th"), "Block 1\n: ONE ;\nBlock 2\n: TWO ;\nBlock 3\n: THREE ;\n");
    write_file(path("disk.img"), std::string(1024 * 1024, '\0'));
    HostRun r = run({"-s", "--log-error", "--disk-img=disk.img"},
                    "2048 BLK-CONFIRM-FORMAT\n2049 BLOCK 1024 85 FILL UPDATE FLUSH\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string image = slurp(path("disk.img"));
    constexpr size_t kBlock2049 = 56 * 1024;  // data block 33: group 3 + 33 / 3, slot 0
    ASSERT_EQ(image.substr(kBlock2049, 1024), std::string(1024, 'U'));
    const uint32_t table[] = {1, 3, 2049};  // count, then {from, to}
    // The 12 bytes of the table overwrite the image at byte 8192, where this relocation map is
    // read from.
    image.replace(2 * 4096, sizeof table, reinterpret_cast<const char*>(table), sizeof table);
    write_file(path("disk.img"), image);

    // FLUSH BYE would run only if start-up succeeded; exit status 1 shows that it stopped at INIT.
    r = run({"-s", "--log-error", "--disk-img=disk.img"}, "FLUSH BYE\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("INIT: block 3 is relocated to disk block 2049; refusing to overwrite it"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("System initialization failed - cannot continue"), std::string::npos) << r.err;
    const std::string after = slurp(path("disk.img"));
    EXPECT_EQ(after.substr(kBlock2049, 1024), std::string(1024, 'U'));
    // The whole image, map included, is byte for byte what the test wrote.
    EXPECT_TRUE(after == image) << "the image was modified";
}

}  // namespace
